#include "platform/SerialLine.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// COM10 and up are reachable only under the \\.\ name.
TEST(SerialPortDeviceTest, NamesTheDeviceOfComN) {
  EXPECT_EQ(SerialPortDevice(1), "\\\\.\\COM1");
  EXPECT_EQ(SerialPortDevice(3), "\\\\.\\COM3");
  EXPECT_EQ(SerialPortDevice(300), "\\\\.\\COM300");
}

}  // namespace
}  // namespace platform
