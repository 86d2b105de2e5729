#include "driver/Varkel.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "error/Error.h"
#include "link/KomunCOM.h"
#include "link/KomunLAN.h"
#include "link/WaitTime.h"
#include "platform/CodePage.h"
#include "platform/DirLock.h"
#include "platform/Files.h"
#include "platform/RunStop.h"
#include "register/Kasa.h"
#include "tools/Exceptions.h"
#include "tools/StrToInt.h"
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

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Arguments arrive in the locale's encoding; numbers are converted from their
// 8-bit form so that a bad one reads the same on the console and in the file.
int32_t NumberArgument(const std::string& arg) { return StrToInt(LocaleToAnsi(arg)); }

// Runs the command `kod`; false when the code names no command.
bool RunCommand(TKasa& kasa, int32_t kod, const std::string& arg7) {
  switch (kod) {
    case 1: kasa.aktualizuj_baze(); return true;
    case 2: kasa.OdczytajSprzedaz(); return true;
    case 3: kasa.OdczytajCennik(); return true;
    case 9: kasa.OdczytajSprzedazOpakowan(); return true;
    case 11: kasa.OdczytajKody(); return true;
    case 12:
    case 13: kasa.aktualizuj_kody(); return true;
    case 14: kasa.del_kody_towaru(LocaleToAnsi(arg7)); return true;
    case 15: kasa.del_kody_towarow(); return true;
    case 16: kasa.aktualizuj_opakowania(); return true;
    default: return false;
  }
}

// What the arguments ask for; every number is converted before any link
// exists.
struct Arguments {
  std::string typ_kasy;
  bool com = false;
  std::string host;
  int32_t port = 0;
  int32_t szybkosc_lub_port = 0;
  WaitTime timeout;
  int32_t kod = 0;
  std::string arg7;
};

// Nothing when the arguments ask for nothing that can run (recorded in
// `blad`); a number that does not convert throws EConvertError.
std::optional<Arguments> ReadArguments(const std::vector<std::string>& args, TError& blad) {
  const bool enough = args.size() >= 7 || (args.size() == 6 && args[5] == "15");
  if (!enough) {
    blad.adderr(9000002, "Varkel [P_4]", "");
    return std::nullopt;
  }
  Arguments a;
  a.typ_kasy = args[0];
  const std::string rodzaj = UpperAscii(args[1]);
  a.com = rodzaj == "COM";
  if (!a.com && rodzaj != "LAN") {
    blad.adderr(9000000, "Varkel [P_3]", "");
    return std::nullopt;
  }
  if (a.com) {
    a.port = NumberArgument(args[2]);
  } else {
    a.host = LocaleToAnsi(args[2]);
  }
  a.szybkosc_lub_port = NumberArgument(args[3]);
  a.timeout = WaitFromArgument(NumberArgument(args[4]));
  a.kod = NumberArgument(args[5]);
  a.arg7 = args.size() >= 7 ? args[6] : std::string();
  return a;
}

void Run(const Arguments& a, TError& blad) {
  auto run_on = [&](void* device, const char* tag) {
    TKasa kasa(device, a.typ_kasy, a.arg7, a.timeout);
    if (!RunCommand(kasa, a.kod, a.arg7)) blad.adderr(9000001, tag, "");
  };

  if (a.com) {
    TKomunCOM link(a.port, a.szybkosc_lub_port);
    if (link.OtworzPort()) {
      run_on(link.hGlobalDevice, "Varkel [P_1]");
      link.ZamknijPort();
    }
  } else {
    TKomunLAN link(a.szybkosc_lub_port, a.host, a.timeout);
    if (link.OtworzPolaczenie()) {
      run_on(link.hGlobalDevice, "Varkel [P_2]");
      link.ZamknijPolaczenie();
    }
  }
}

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

// Says on the console when the device libraries' log names something that
// is no regular file: they leave it alone and keep no log.
void CheckDeviceLog(const Console& console) {
  const char* path = std::getenv("VARKEL_DEVICE_LOG");
  if (path == nullptr || *path == '\0') return;
  const platform::FileKind kind = platform::KindOfTarget(path);
  if (kind == platform::FileKind::kMissing || kind == platform::FileKind::kRegular) return;
  console("VARKEL_DEVICE_LOG: \"" + FullPath(path) + "\" is not a regular file; no device log is kept\n");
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
void RunInTurn(const std::vector<std::string>& args, const Console& console, std::unique_ptr<TError>& blad,
               bool& writing_error_file) {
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
  if (const std::optional<Arguments> arguments = ReadArguments(args, *blad)) {
    CheckDeviceLog(console);
    Run(*arguments, *blad);
  }
  // A stop now waits until the run's outcome is in place.
  platform::StopsHeldBack hold;
  writing_error_file = true;
  blad->Destroy();
  writing_error_file = false;
  platform::ForgetStopNote();
}

}  // namespace

int RunVarkel(const std::vector<std::string>& args, const Console& console) {
  std::unique_ptr<TError> blad;
  bool writing_error_file = false;
  // Two runs in one directory share ERROR.PSN: the later one waits its turn.
  platform::WorkDirLock turn;
  const int32_t wait_ms = TurnWaitMs(args);
  const bool our_turn = turn.Take(wait_ms);
  const std::optional<Failure> failure = Guarded([&] {
    if (our_turn) {
      RunInTurn(args, console, blad, writing_error_file);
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

}  // namespace varkel
