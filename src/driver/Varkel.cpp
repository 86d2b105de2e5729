#include "driver/Varkel.h"

#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include "error/Error.h"
#include "link/KomunCOM.h"
#include "link/KomunLAN.h"
#include "link/WaitTime.h"
#include "platform/CodePage.h"
#include "platform/DirLock.h"
#include "platform/RunStop.h"
#include "register/Kasa.h"
#include "tools/Exceptions.h"
#include "tools/StrToInt.h"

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

std::string FullPathOf(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  return ec ? name : full.string();
}

// Starts the run's error file: an old one goes (the console says so when it
// cannot).
std::unique_ptr<TError> StartErrorFile(const Console& console) {
  auto blad = std::make_unique<TError>(kErrorFile);
  if (!blad->OldFileStays().empty()) {
    console("Cannot delete file \"" + FullPathOf(kErrorFile) + "\". " + blad->OldFileStays() + "\n");
  }
  return blad;
}

// Until the run ends the file says that it has not finished, also after a
// stop from outside, which it then names.
void MarkUnfinished(TError& blad) {
  if (blad.MarkUnfinished(kUnfinishedTag, Ansi("program nie zakończył pracy"))) {
    const TError& file = blad;
    platform::LeaveNoteWhenStopped(kErrorFile, [&file](const std::string& stop) {
      return file.UnfinishedFile(kUnfinishedTag, Ansi("program przerwany: ") + stop);
    });
  }
}

// Records the exception that ended the run and writes what the run recorded.
void RecordException(std::unique_ptr<TError>& blad, const std::string& class_name, const std::string& message,
                     bool message_in_ansi) {
  try {
    if (!blad) blad = std::make_unique<TError>(kErrorFile, TError::WithoutDescriptions{});
    blad->adderr(9000009, "Varkel [P_5]", class_name + ": " + (message_in_ansi ? message : LocaleToAnsi(message)));
    blad->Destroy();
  } catch (...) {
    // The error file itself cannot be written: the console line is all
    // that is left to tell.
  }
}

}  // namespace

int RunVarkel(const std::vector<std::string>& args, const Console& console) {
  std::unique_ptr<TError> blad;
  std::optional<std::string> class_name;
  std::string message;
  bool message_in_ansi = false;
  // Two runs in one directory share ERROR.PSN: the later one waits its turn.
  platform::WorkDirLock turn;
  const int32_t wait_ms = TurnWaitMs(args);
  const bool our_turn = turn.Take(wait_ms);
  try {
    if (our_turn) {
      blad = StartErrorFile(console);
      // Arguments that ask for nothing runnable are answered at once: the
      // run then has nothing left that could stop halfway.
      if (const std::optional<Arguments> arguments = ReadArguments(args, *blad)) {
        MarkUnfinished(*blad);
        Run(*arguments, *blad);
      }
    } else {
      blad = std::make_unique<TError>(kErrorFile, TError::WithoutDescriptions{});
      blad->adderr(9000009, kDirectoryTakenTag,
                   "Katalog: " + WorkingDirectory() + Ansi(";używany przez inne uruchomienie programu, czekano ") +
                       std::to_string(wait_ms) + " ms");
    }
    // A stop now waits until the run's outcome is in place.
    platform::StopsHeldBack hold;
    blad->Destroy();
    platform::ForgetStopNote();
  } catch (const EConvertError& e) {
    // Its text comes from an argument or an exchange line, both 8-bit.
    class_name = e.ClassName();
    message = e.what();
    message_in_ansi = true;
  } catch (const Exception& e) {
    class_name = e.ClassName();
    message = e.what();
  } catch (const std::bad_alloc&) {
    class_name = "EOutOfMemory";
    message = "Out of memory";
  } catch (const std::exception& e) {
    class_name = "Exception";
    message = e.what();
  }
  if (class_name) {
    console(*class_name + ": " + message + "\n");
    platform::StopsHeldBack hold;
    RecordException(blad, *class_name, message, message_in_ansi);
    platform::ForgetStopNote();
  }
  platform::ForgetStopNote();  // also when even the error file failed
  return 0;
}

}  // namespace varkel
