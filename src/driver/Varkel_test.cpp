#include "driver/Varkel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "fakedevice/FakeDevice.h"
#include "platform/DirLock.h"
#include "support/Encode.h"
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
  std::string ErrorFile() { return Exists("ERROR.PSN") ? testkit::WithFixedStamps(ReadFile("ERROR.PSN")) : ""; }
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

TEST_F(DriverTest, AnOldErrorFileThatCannotBeDeletedIsNamedOnTheConsole) {
  std::filesystem::create_directory(Path("ERROR.PSN"));
  fake::Returns("POSS_PLURead", {4391887});  // command 15 on a register without goods: no error
  EXPECT_EQ(Run({"neo", "COM", "1", "9600", "5000", "15"}),
            "Cannot delete file \"" + Path("ERROR.PSN") + "\". Not a regular file\n");
  EXPECT_TRUE(std::filesystem::is_directory(Path("ERROR.PSN")));
}

}  // namespace
}  // namespace varkel
