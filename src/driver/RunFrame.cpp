#include "driver/RunFrame.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include "driver/Link.h"
#include "error/Error.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/DirLock.h"
#include "platform/Files.h"
#include "platform/RunStop.h"
#include "tools/Exceptions.h"
#include "tools/TextFile.h"

namespace varkel {

using platform::Ansi;
using platform::LocaleToAnsi;

namespace {

constexpr char kErrorFile[] = "ERROR.PSN";

// The tag of a run that did not finish (the file says so while it runs, and
// after a stop) and of a run that found the working directory taken.
constexpr char kUnfinishedTag[] = "Varkel [P_6]";
constexpr char kDirectoryTakenTag[] = "Varkel [P_7]";

// How long a run waits for another one in the same directory: its time-out
// argument, or this when that is missing or no positive number.
constexpr int32_t kDefaultTurnWaitMs = 5000;

int32_t TurnWaitMs(const std::vector<std::string>& args) {
  if (args.size() < 5) return kDefaultTurnWaitMs;
  try {
    const int32_t timeout = NumberArgument(args[4]);
    return timeout > 0 ? timeout : kDefaultTurnWaitMs;
  } catch (const EConvertError&) {
    return kDefaultTurnWaitMs;  // the run itself reports the argument
  }
}

std::string WorkingDirectory() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  return ec ? std::string(".") : LocaleToAnsi(dir.string());
}

// From now on a stop from outside leaves a note that names it in place of
// the old file.
void TakeStops(const TError& blad) {
  platform::LeaveNoteWhenStopped(kErrorFile, [&blad](const std::string& stop) {
    return blad.UnfinishedFile(kUnfinishedTag, Ansi("program przerwany: ") + stop);
  });
}

// The exception that ended a step, as the console names it.
struct Failure {
  std::string class_name;
  std::string message;
  bool message_in_ansi = false;  // 8-bit already, not in the locale's encoding

  std::string ConsoleLine() const { return class_name + ": " + message + "\n"; }
};

std::optional<Failure> Guarded(const std::function<void()>& step) {
  try {
    step();
    return std::nullopt;
  } catch (const EConvertError& e) {
    // Its text comes from an argument or an exchange line, both 8-bit.
    return Failure{e.ClassName(), e.what(), true};
  } catch (const Exception& e) {
    return Failure{e.ClassName(), e.what()};
  } catch (const std::bad_alloc&) {
    return Failure{"EOutOfMemory", "Out of memory"};
  } catch (const std::exception& e) {
    return Failure{"Exception", e.what()};
  }
}

// Records the exception that ended the run and writes what the run recorded.
void RecordException(std::unique_ptr<TError>& blad, const Failure& failure) {
  if (!blad) blad = std::make_unique<TError>(kErrorFile, TError::WithoutDescriptions{});
  blad->adderr(9000009, "Varkel [P_5]",
               failure.class_name + ": " + (failure.message_in_ansi ? failure.message : LocaleToAnsi(failure.message)));
  blad->Destroy();
}

// One run in its turn. `writing_error_file` is true while the error file
// itself is being put in place, so that a failure there is not tried again.
void RunInTurn(const Console& console, const RunBody& body, std::unique_ptr<TError>& blad, bool& writing_error_file) {
  // Something at ERROR.PSN that the run may not replace leaves it no way to
  // tell its outcome: it says so and asks the register nothing.
  if (const std::string stays = NotOurs(kErrorFile); !stays.empty()) {
    console("Cannot delete file \"" + FullPath(kErrorFile) + "\". " + stays + "\n");
    return;
  }
  // The stops are taken first: one that comes while the message file is
  // read (however long that takes) is reported, and the note of an
  // unfinished run then replaces the old file in one step, so that there
  // is no moment without either.
  blad = std::make_unique<TError>(kErrorFile, TError::WithoutDescriptions{});
  TakeStops(*blad);
  blad->LoadDescriptions();
  writing_error_file = true;
  blad->MarkUnfinished(kUnfinishedTag, Ansi("program nie zakończył pracy"));
  writing_error_file = false;
  body(*blad, console);
  // A stop now waits until the run's outcome is in place.
  platform::StopsHeldBack hold;
  writing_error_file = true;
  blad->Destroy();
  writing_error_file = false;
  platform::ForgetStopNote();
}

}  // namespace

int RunInFrame(const std::vector<std::string>& args, const Console& console, const RunBody& body) {
  std::unique_ptr<TError> blad;
  bool writing_error_file = false;
  // Two runs in one directory share ERROR.PSN: the later one waits its turn.
  platform::WorkDirLock turn;
  const int32_t wait_ms = TurnWaitMs(args);
  const bool our_turn = turn.Take(wait_ms);
  const std::optional<Failure> failure = Guarded([&] {
    if (our_turn) {
      RunInTurn(console, body, blad, writing_error_file);
      return;
    }
    blad = std::make_unique<TError>(kErrorFile, TError::WithoutDescriptions{});
    blad->adderr(9000009, kDirectoryTakenTag,
                 "Katalog: " + WorkingDirectory() + Ansi(";używany przez inne uruchomienie programu, czekano ") +
                     std::to_string(wait_ms) + " ms");
    writing_error_file = true;
    blad->Destroy();
  });
  if (failure) {
    console(failure->ConsoleLine());
    // When the error file itself could not be written, writing it again
    // would fail the same way: the console line is all there is to tell,
    // and the note of an unfinished run, if it is in place, stays.
    if (!writing_error_file) {
      platform::StopsHeldBack hold;
      if (const std::optional<Failure> again = Guarded([&] { RecordException(blad, *failure); })) {
        console(again->ConsoleLine());
      }
      platform::ForgetStopNote();
    }
  }
  platform::ForgetStopNote();  // also when even the error file failed
  return 0;
}

int RunFromCommandLine(int argc, char** argv, Program program) {
  platform::UseSystemLocale();
  platform::KeepRunningWhenConsoleGoes();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return program(args, [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
}

}  // namespace varkel
