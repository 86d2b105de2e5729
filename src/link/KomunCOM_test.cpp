/*
 * Tests the serial link against a fake device library that logs its calls and returns chosen
 * codes. The cases build a TKomunCOM, open it, and compare the call log, the handle or the saved
 * error text with what is expected. The log is shared by the tests, so it is reset before each
 * one, and the checks by index rely on the fixed order of calls in OtworzPort.
 */
#include "link/KomunCOM.h"

#include <gtest/gtest.h>

#include "fakedevice/FakeDevice.h"
#include "support/WorkDir.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

class KomunCOMTest : public testkit::ErrorFileTest {
 protected:
  void SetUp() override {
    ErrorFileTest::SetUp();
    fake::Reset();
  }
};

std::string Trace(int32_t port, int32_t szybkosc) {
  return "Port: " + std::to_string(port) + ", szybkosc: " + std::to_string(szybkosc);
}

// A check that fails reports once, before the library is touched.
struct BadSettings {
  int32_t port, szybkosc;
  long code;
  const char* funkcja;
  const char* opis;
  V details;
};

class KomunCOMCheckTest : public KomunCOMTest, public ::testing::WithParamInterface<BadSettings> {};

TEST_P(KomunCOMCheckTest, ReportsTheFirstBadSettingWithoutCallingTheLibrary) {
  const BadSettings& c = GetParam();
  TKomunCOM link(c.port, c.szybkosc);
  EXPECT_FALSE(link.OtworzPort());
  EXPECT_TRUE(fake::Calls().empty());
  // The handle keeps its initial null because both checks come before POS_CreateDeviceHandle.
  EXPECT_EQ(link.hGlobalDevice, nullptr);
  // The constructor's trace line comes first in the block, even though the settings in it are bad.
  EXPECT_EQ(SavedErrorFile(), Block({Trace(c.port, c.szybkosc)}, c.code, c.funkcja, c.opis, c.details));
}

// 14400 lies inside the range of allowed speeds and 230400 above it, so the rows show that a speed
// is matched against the list and not against limits.
INSTANTIATE_TEST_SUITE_P(
    Table, KomunCOMCheckTest,
    ::testing::Values(
        BadSettings{0, 9600, 9000003, "OtworzPort [K_1]", "Niepoprawny numer portu", {"Przekazany port: 0"}},
        BadSettings{-7, 9600, 9000003, "OtworzPort [K_1]", "Niepoprawny numer portu", {"Przekazany port: -7"}},
        BadSettings{
            INT32_MIN, 9600, 9000003, "OtworzPort [K_1]", "Niepoprawny numer portu", {"Przekazany port: -2147483648"}},
        // Only the port is reported when both are wrong.
        BadSettings{0, 14400, 9000003, "OtworzPort [K_1]", "Niepoprawny numer portu", {"Przekazany port: 0"}},
        BadSettings{1, 14400, 9000004, "OtworzPort [K_2]", "Niepoprawna prędkość portu", {}},
        BadSettings{1, 0, 9000004, "OtworzPort [K_2]", "Niepoprawna prędkość portu", {}},
        BadSettings{1, -9600, 9000004, "OtworzPort [K_2]", "Niepoprawna prędkość portu", {}},
        BadSettings{1, 230400, 9000004, "OtworzPort [K_2]", "Niepoprawna prędkość portu", {}}));

TEST_F(KomunCOMTest, EveryAllowedSpeedOpensWithItsSettingsText) {
  for (int32_t speed : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
    // Without a fresh log, index 2 would stay on the first speed's entry; after the reset it is
    // the third call of this open, behind the handle's creation and the debug level.
    fake::Reset();
    TKomunCOM link(1, speed);
    EXPECT_TRUE(link.OtworzPort()) << speed;
    EXPECT_EQ(fake::CallLog()[2], "POS_SetDeviceParam(dev,0x20001,COM1," + std::to_string(speed) + ",8,N,1,N)");
  }
  EXPECT_EQ(SavedErrorFile(), "");  // trace lines alone write no file
}

TEST_F(KomunCOMTest, OpensAndClosesWithTheExactCallSequence) {
  TKomunCOM link(300, 9600);  // no upper bound on the port number
  ASSERT_TRUE(link.OtworzPort());
  EXPECT_EQ(link.hGlobalDevice, fake::DeviceHandle());
  link.ZamknijPort();
  EXPECT_EQ(fake::CallLog(),
            (V{"POS_CreateDeviceHandle(1)", "POS_SetDebugLevel(dev,-2)",
               "POS_SetDeviceParam(dev,0x20001,COM300,9600,8,N,1,N)", "POS_SetDeviceParam(dev,0x2000A,5)",
               "POS_OpenDevice(dev)", "POS_GetError(dev)", "POS_CloseDevice(dev)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KomunCOMTest, TheHandleOfTheOpenIsTheOneUsedAfterwards) {
  // A library may hand back another handle from the open than it created;
  // everything after the open must use that one (here: null, logged "0").
  fake::OpenGivesNull(true);
  TKomunCOM link(1, 9600);
  link.OtworzPort();
  link.ZamknijPort();
  // Index 5 is the call right after the open: creation, debug level, two parameters and the open
  // take 0 to 4.
  EXPECT_EQ(fake::CallLog()[5], "POS_GetError(0)");
  EXPECT_EQ(fake::CallLog()[6], "POS_CloseDevice(0)");
}

TEST_F(KomunCOMTest, ALibraryThatCannotOpenIsReportedWithTheSettings) {
  // Any non-zero error code counts as a failed open; the 7 itself is not reported, 9000008 is.
  fake::Returns("POS_GetError", {7});
  TKomunCOM link(3, 115200);
  EXPECT_FALSE(link.OtworzPort());
  EXPECT_EQ(fake::CallNames().back(), "POS_GetError");  // nothing to close
  EXPECT_EQ(SavedErrorFile(), Block({"Port: 3, szybkosc: 115200"}, 9000008, "OtworzPort [K_3]",
                                    "Nienawiązane połączenie z urządzeniem", {"Parametry: COM3,115200,8,N,1,N"}));
}

TEST_F(KomunCOMTest, TheFormWithParametersUsesThemWithoutATraceLine) {
  TKomunCOM link(0, 14400);
  // The port given here replaces the constructor's 0, which is why the details say -1 while the
  // trace line still says 0.
  EXPECT_FALSE(link.OtworzPort(-1, 9600));
  EXPECT_TRUE(fake::Calls().empty());
  EXPECT_TRUE(link.OtworzPort(4, 19200));
  EXPECT_EQ(fake::CallLog()[2], "POS_SetDeviceParam(dev,0x20001,COM4,19200,8,N,1,N)");
  EXPECT_EQ(SavedErrorFile(), Block({"Port: 0, szybkosc: 14400"}, 9000003, "OtworzPort [K_1]",
                                    "Niepoprawny numer portu", {"Przekazany port: -1"}));
}

}  // namespace
}  // namespace varkel
