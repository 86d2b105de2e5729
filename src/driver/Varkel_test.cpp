#include "driver/Varkel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "fakedevice/FakeDevice.h"
#include "platform/DirLock.h"
#include "support/Encode.h"
#include "support/SmallDisk.h"
#include "support/SystemText.h"
#include "support/TcpListener.h"
#include "support/WorkDir.h"

namespace varkel {
namespace {

using namespace std::chrono_literals;
using testkit::Block;
using V = std::vector<std::string>;

// Runs of the driver through the device test double. The heading's time is
// the real clock here; ErrorFile() puts the fixed stamp in its place.
class DriverTest : public testkit::WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    fake::Reset();
  }
  std::string Run(const V& args) {
    std::string console;
    EXPECT_EQ(RunVarkel(args, [&console](std::string_view text) { console += text; }), 0);
    return console;
  }
  // The error file with the date and time of each heading replaced by the
  // fixed stamp of the expected blocks.
  std::string ErrorFile(const std::string& name = "ERROR.PSN") {
    return Exists(name) ? testkit::WithFixedStamps(ReadFile(name)) : "";
  }
};

TEST_F(DriverTest, TooFewArgumentsGiveOneBlockWithoutTrace) {
  const char* opis = "Nieprawidłowa ilość przekazanych parmetrów";
  const V cases[] = {{},
                     {"neo", "COM", "1", "9600", "5000"},
                     {"neo", "COM", "1", "9600", "5000", "015"},
                     {"neo", "COM", "1", "9600", "5000", "15 "},
                     {"neo", "COM", "1", "9600", "5000", "16"}};
  for (const V& args : cases) {
    EXPECT_EQ(Run(args), "");
    EXPECT_EQ(ErrorFile(), Block({}, 9000002, "Varkel [P_4]", opis)) << args.size();
  }
  EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(DriverTest, LinkKindIsCheckedBeforeAnyNumber) {
  for (const char* kind : {"COM1", " COM", "", "TCP", "c\xC3\xB3m"}) {
    EXPECT_EQ(Run({"neo", kind, "1", "9600", "5000", "abc", "plik.txt"}), "");
    EXPECT_EQ(ErrorFile(), Block({}, 9000000, "Varkel [P_3]", "Błędnie określony sposób komunikacji z kasą"));
  }
  EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(DriverTest, ABadNumberEndsTheRunOnTheConsoleAndInTheErrorFile) {
  WriteFile("ERROR.PSN", "old");
  EXPECT_EQ(Run({"neo", "com", "1", "9600", "5000", "abc", "plik.txt"}),
            "EConvertError: 'abc' is not a valid integer value\n");
  EXPECT_EQ(ErrorFile(),
            Block({}, 9000009, "Varkel [P_5]", "Inny błąd", {"EConvertError: 'abc' is not a valid integer value"}));
  EXPECT_TRUE(fake::Calls().empty());  // no link was opened
}

TEST_F(DriverTest, MissingPosnetPlLngIsTheOnlyBlock) {
  std::filesystem::remove(Path("posnet_pl.lng"));
  const std::string message = "Cannot open file \"" + Path("posnet_pl.lng") + "\". " + testkit::NoSuchFileText();
  EXPECT_EQ(Run({"neo", "COM", "1", "9600", "5000", "1", "plik.txt"}), "EFOpenError: " + message + "\n");
  EXPECT_EQ(ErrorFile(), Block({}, 9000009, "Varkel [P_5]", "Inny błąd", {"EFOpenError: " + message}));
}

TEST_F(DriverTest, UnsupportedCommandOnAnOpenSerialLink) {
  for (const char* code : {"0", "4", "8", "10", "17", "-1"}) {
    fake::Reset();
    Run({"neoxl", "COM", "2", "9600", "5000", code, "plik.txt", "extra"});
    EXPECT_EQ(ErrorFile(),
              Block({"Port: 2, szybkosc: 9600", "Kasa: Neo XL"}, 9000001, "Varkel [P_1]", "Nieobsługiwany rozkaz"))
        << code;
    EXPECT_EQ(fake::CallNames(), (V{"POS_CreateDeviceHandle", "POS_SetDebugLevel", "POS_SetDeviceParam",
                                    "POS_SetDeviceParam", "POS_OpenDevice", "POS_GetError", "POS_CloseDevice"}));
  }
}

TEST_F(DriverTest, UnsupportedCommandOnAnUnreachableRegisterGivesOnlyTheLinkError) {
  fake::Returns("POS_GetError", {7});
  Run({"neo", "COM", "3", "115200", "5000", "4", "plik.txt"});
  EXPECT_EQ(ErrorFile(), Block({"Port: 3, szybkosc: 115200"}, 9000008, "OtworzPort [K_3]",
                               "Nienawiązane połączenie z urządzeniem", {"Parametry: COM3,115200,8,N,1,N"}));
  EXPECT_EQ(fake::CallNames().back(), "POS_GetError");  // not closed
}

TEST_F(DriverTest, UnsupportedCommandOnAnOpenLanLink) {
  testkit::TcpListener listener;
  const std::string port = std::to_string(listener.Port());
  Run({"combo", "Lan", "127.0.0.1", port, "5000", "4", "plik.txt"});
  EXPECT_EQ(ErrorFile(),
            Block({"Host: 127.0.0.1, port: " + port, "Kasa: Combo"}, 9000001, "Varkel [P_2]", "Nieobsługiwany rozkaz"));
  EXPECT_EQ(fake::CallNames(), (V{"POS_CreateDeviceHandle", "POS_SetDebugLevel", "POS_SetDeviceParam",
                                  "POS_SetDeviceParam", "POS_OpenDevice", "POS_GetError", "POS_CloseDevice"}));
  ASSERT_TRUE(listener.Accept(2s));
  EXPECT_TRUE(listener.PeerClosed(2s));
}

TEST_F(DriverTest, UnsupportedCommandOnAnUnreachableLanRegisterGivesOnlyTheLinkError) {
  // The host reaches the trace as 8-bit text, whatever the terminal sent.
  Run({"neo", "LAN", testkit::AsArgument("hóst"), "0", "5000", "4", "plik.txt"});
  EXPECT_EQ(ErrorFile(), Block({"Host: hóst, port: 0"}, 9000007, "Polacz [K_22]", "Nieotwarte połączenie LAN",
                               {"Host: hóst, port: 0"}));
  EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(DriverTest, SixArgumentsEndingIn15RunCommand15) {
  WriteFile("ERROR.PSN", "old");
  fake::Returns("POSS_PLURead", {4391887});  // a register without goods: the walk ends at once
  Run({"neo", "COM", "1", "9600", "5000", "15"});
  EXPECT_EQ(fake::CallNames().front(), "POS_CreateDeviceHandle");
  EXPECT_EQ(fake::CallNames().back(), "POS_CloseDevice");
}

// Two runs in one directory: the later one waits for the earlier one's turn
// to end, at most its time-out, and then says so in its own error file.
TEST_F(DriverTest, ARunWaitsForAnotherInTheSameDirectoryAtMostItsTimeOut) {
  std::optional<platform::WorkDirLock> other(std::in_place);
  ASSERT_TRUE(other->Take(0));
  EXPECT_EQ(Run({"neo", "COM", "1", "9600", "300", "4", "plik.txt"}), "");
  EXPECT_EQ(ErrorFile(),
            Block({}, 9000009, "Varkel [P_7]", "Inny błąd",
                  {"Katalog: " + dir_.string(), "używany przez inne uruchomienie programu, czekano 300 ms"}));
  EXPECT_TRUE(fake::Calls().empty());  // the register was not asked

  // Without a time-out to go by, the wait is 5 s; the run goes on as soon as
  // the other one ends.
  std::thread ends([&] {
    std::this_thread::sleep_for(200ms);
    other.reset();
  });
  Run({"neo", "COM", "1", "9600"});
  ends.join();
  EXPECT_EQ(ErrorFile(), Block({}, 9000002, "Varkel [P_4]", "Nieprawidłowa ilość przekazanych parmetrów"));
}

// Something at ERROR.PSN that is no file of ours leaves the run no way to
// tell its outcome: the console says so, alone, and the register is not
// asked.
TEST_F(DriverTest, AnOldErrorFileThatCannotBeDeletedIsNamedOnTheConsoleAndTheRegisterIsNotAsked) {
  std::filesystem::create_directory(Path("ERROR.PSN"));
  for (const V& args : {V{"neo", "COM", "1", "9600", "5000", "15"}, V{"neo", "COM", "1", "9600", "5000", "abc"}, V{}}) {
    fake::Reset();
    fake::Returns("POSS_PLURead", {4391887});  // command 15 on a register without goods: no error
    EXPECT_EQ(Run(args), "Cannot delete file \"" + Path("ERROR.PSN") + "\". Not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_directory(Path("ERROR.PSN")));
    EXPECT_TRUE(fake::Calls().empty());
  }
}

// A message file that is a directory cannot be opened, as on Windows.
TEST_F(DriverTest, AMessageFileThatIsADirectoryCannotBeOpened) {
  std::filesystem::remove(Path("posnet_pl.lng"));
  std::filesystem::create_directory(Path("posnet_pl.lng"));
  const std::string message = "Cannot open file \"" + Path("posnet_pl.lng") + "\". ";
  EXPECT_EQ(Run({"neo", "COM", "1", "9600", "5000", "3", "plik.txt"}),
            "EFOpenError: " + message + testkit::DirectoryText() + "\n");
  // The system's text may hold letters of the system's own code page: the
  // block is compared up to it.
  std::string block = Block({}, 9000009, "Varkel [P_5]", "Inny błąd", {"EFOpenError: " + message});
  block.resize(block.size() - 2);
  EXPECT_EQ(ErrorFile().substr(0, block.size()), block);
  EXPECT_TRUE(fake::Calls().empty());
}

// A read-out told to write its exchange file over the run's own ERROR.PSN
// leaves that file to the run: the run's error says why, and the register
// is not read.
TEST_F(DriverTest, AReadOutIntoTheErrorFileItselfIsRefused) {
  const std::string full = Path("ERROR.PSN");
  for (const std::string& path : {std::string("ERROR.PSN"), std::string("./ERROR.PSN"), full}) {
    for (const char* command : {"2", "3", "9", "11"}) {
      fake::Reset();
      Run({"neo", "COM", "1", "9600", "5000", command, path});
      EXPECT_EQ(ErrorFile(), Block({"Port: 1, szybkosc: 9600", "Kasa: Neo"}, 9000009, "OdczytDoPliku [K_27]",
                                   "Inny błąd", {"Plik: " + path, "to plik błędów programu, pozostawiony bez zmian"}))
          << path << " " << command;
      EXPECT_EQ(fake::CallNames(), (V{"POS_CreateDeviceHandle", "POS_SetDebugLevel", "POS_SetDeviceParam",
                                      "POS_SetDeviceParam", "POS_OpenDevice", "POS_GetError", "POS_CloseDevice"}))
          << path << " " << command;
    }
  }
}

// Runs in a working directory on a small disk of its own, to run out of
// space: a run that cannot record its outcome says so on the console.
class FullDiskDriverTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    disk_.emplace(Path("maly"), 64 * 1024);
    if (!disk_->Unavailable().empty()) GTEST_SKIP() << disk_->Unavailable();
    std::filesystem::copy_file(Path("posnet_pl.lng"), Path("maly/posnet_pl.lng"));
    std::filesystem::current_path(Path("maly"));
  }
  void TearDown() override {
    std::filesystem::current_path(dir_);
    disk_.reset();
    DriverTest::TearDown();
  }
  static std::string NoSpace() { return std::strerror(ENOSPC); }

  // A price list of `count` goods, each line about 80 bytes.
  static void RegisterWithGoods(int count) {
    for (int plu = 1; plu <= count; ++plu) {
      fake::PluAnswer a;
      a.plu = static_cast<uint16_t>(plu);
      a.name = "Towar o dosc dlugiej nazwie numer " + std::to_string(plu);
      a.price = "1,00";
      fake::QueuePluRead(a);
      fake::Returns("POSS_PLURead", {0});
    }
    fake::Returns("POSS_PLURead", {4391887});
  }

  std::optional<testkit::SmallDisk> disk_;
};

// No note of an unfinished run, no run: the register is not asked, the
// console says why in one line, and an old error file stays as it was.
TEST_F(FullDiskDriverTest, ANoteThatCannotBeWrittenLeavesTheRegisterAlone) {
  const std::string error_file = Path("maly/ERROR.PSN");
  for (const bool read_only : {false, true}) {
    for (const bool old : {false, true}) {
      SCOPED_TRACE(std::string(read_only ? "read-only" : "full") + (old ? ", old file" : ""));
      fake::Reset();
      ASSERT_TRUE(disk_->ReadOnly(false));
      std::filesystem::remove(error_file);
      std::filesystem::remove(Path("maly/filler"));
      if (old) WriteFile("maly/ERROR.PSN", "old");
      ASSERT_TRUE(disk_->LeaveFree(0));
      if (read_only) {
        ASSERT_TRUE(disk_->ReadOnly(true));
      }
      EXPECT_EQ(Run({"neo", "COM", "1", "9600", "5000", "3", "cennik.txt"}),
                read_only ? "EFCreateError: Cannot create file \"" + error_file + "\". " + std::strerror(EROFS) + "\n"
                          : "EInOutError: Cannot write file \"" + error_file + "\". " + NoSpace() + "\n");
      EXPECT_TRUE(fake::Calls().empty());
      EXPECT_EQ(Exists("maly/ERROR.PSN"), old);
      if (old) {
        EXPECT_EQ(ReadFile("maly/ERROR.PSN"), "old");
      }
    }
  }
}

// Room for the note, not for the price list: the console names the
// exchange file, and ERROR.PSN says the same; with no room for that either,
// the console says that too, and the note stays, so the run still reads as
// failed.
TEST_F(FullDiskDriverTest, AnExchangeFileThatCannotBeWrittenIsSaidOnTheConsole) {
  const std::string exchange_failure =
      "EInOutError: Cannot write file \"" + Path("maly/cennik.txt") + "\". " + NoSpace();
  const std::string error_file_failure =
      "EInOutError: Cannot write file \"" + Path("maly/ERROR.PSN") + "\". " + NoSpace();
  for (const size_t pages : {2, 1}) {
    SCOPED_TRACE(pages);
    fake::Reset();
    std::filesystem::remove(Path("maly/ERROR.PSN"));
    std::filesystem::remove(Path("maly/filler"));
    ASSERT_TRUE(disk_->LeaveFree(pages));
    RegisterWithGoods(100);
    const std::string console = Run({"neo", "COM", "1", "9600", "5000", "3", "cennik.txt"});
    EXPECT_FALSE(Exists("maly/cennik.txt"));
    if (pages == 2) {
      EXPECT_EQ(console, exchange_failure + "\n");
      EXPECT_EQ(ErrorFile("maly/ERROR.PSN"), Block({"Port: 1, szybkosc: 9600", "Kasa: Neo"}, 9000009, "Varkel [P_5]",
                                                   "Inny błąd", {exchange_failure}));
    } else {
      EXPECT_EQ(console, exchange_failure + "\n" + error_file_failure + "\n");
      EXPECT_EQ(ErrorFile("maly/ERROR.PSN"),
                Block({}, 9000009, "Varkel [P_6]", "Inny błąd", {"program nie zakończył pracy"}));
    }
  }
}

// The run's errors cannot be written at its end: one console line, and the
// note of an unfinished run stays in their place.
TEST_F(FullDiskDriverTest, AnErrorFileThatCannotBeWrittenAtTheEndIsSaidOnceAndTheNoteStays) {
  ASSERT_TRUE(disk_->LeaveFree(1));
  EXPECT_EQ(Run({"neo", "COM", "1", "9600", "5000", "4", "cennik.txt"}),
            "EInOutError: Cannot write file \"" + Path("maly/ERROR.PSN") + "\". " + NoSpace() + "\n");
  EXPECT_EQ(ErrorFile("maly/ERROR.PSN"),
            Block({}, 9000009, "Varkel [P_6]", "Inny błąd", {"program nie zakończył pracy"}));
}

}  // namespace
}  // namespace varkel
