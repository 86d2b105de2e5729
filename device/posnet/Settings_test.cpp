/*
 * Checks the settings parsers with texts they must take and texts they must refuse, and the device
 * path with and without its environment variable. The parser tests need no device; the path test
 * changes the environment of the whole process.
 */
#include "Settings.h"

#include <gtest/gtest.h>

#include "platform/Environment.h"
#include "platform/SerialLine.h"

namespace posnet {
namespace {

// The first text has a lower-case parity "e", which must come back as 'E'.
TEST(SerialSettingsTest, ReadsEveryField) {
  auto s = ParseSerialSettings("COM12,19200,7,e,2,H");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->port, 12u);
  EXPECT_EQ(s->speed, 19200u);
  EXPECT_EQ(s->data_bits, 7u);
  EXPECT_EQ(s->parity, 'E');
  EXPECT_EQ(s->stop_bits, 2u);
  EXPECT_EQ(s->flow, 'H');
  EXPECT_TRUE(ParseSerialSettings("COM1,9600,8,N,1,N"));
  EXPECT_TRUE(ParseSerialSettings("COM1,115200,5,O,1,X"));
  EXPECT_EQ(ParseSerialSettings("COM300,9600,8,N,1,N")->port, 300u);
}

// Most texts spoil one field of a good setting, so a failure points at one check. The last three
// are 2^32 plus 1, 10000 and 8, which would pass if cut to 32 bits.
TEST(SerialSettingsTest, RefusesMalformedTexts) {
  for (const char* text :
       {"", "COM1", "COM1,9600,8,N,1", "COM1,9600,8,N,1,N,", "COM0,9600,8,N,1,N", "COMx,9600,8,N,1,N",
        "LPT1,9600,8,N,1,N", "COM1,,8,N,1,N", "COM1,96o0,8,N,1,N", "COM1,9600,9,N,1,N", "COM1,9600,4,N,1,N",
        "COM1,9600,8,M,1,N", "COM1,9600,8,N,3,N", "COM1,9600,8,N,1,R", "COM1,9600,8,NN,1,N", "COM1,-9600,8,N,1,N",
        "COM1,9600,8,N,1.5,N", "COM1, 9600,8,N,1,N",
        // Numbers past 32 bits must not wrap round to a small, valid one.
        "COM4294967297,9600,8,N,1,N", "COM1,4294977296,8,N,1,N", "COM1,9600,4294967304,N,1,N"}) {
    EXPECT_FALSE(ParseSerialSettings(text)) << text;
  }
}

TEST(TcpPortTest, TakesOnly1To65535InDigits) {
  EXPECT_EQ(ParseTcpPort("1"), 1);
  EXPECT_EQ(ParseTcpPort("6666"), 6666);
  EXPECT_EQ(ParseTcpPort("65535"), 65535);
  for (const char* text : {"", "0", "65536", "-1", "+80", "80a", " 80", "4294967297"}) {
    EXPECT_FALSE(ParseTcpPort(text)) << text;
  }
}

// The variable is emptied at the start and again at the end, so that no override stays behind for
// later tests. COM1 must keep its system device while COM3 is overridden, which holds only if
// VARKEL_COM1 is not set where the tests run.
TEST(SerialDevicePathTest, TakesTheEnvironmentFirst) {
  platform::SetEnvironmentValue("VARKEL_COM3", "");
  EXPECT_EQ(SerialDevicePath(3), platform::SerialPortDevice(3));
  platform::SetEnvironmentValue("VARKEL_COM3", "/tmp/pty-link");
  EXPECT_EQ(SerialDevicePath(3), "/tmp/pty-link");
  EXPECT_EQ(SerialDevicePath(1), platform::SerialPortDevice(1));
  platform::SetEnvironmentValue("VARKEL_COM3", "");
}

}  // namespace
}  // namespace posnet
