/*
 * Pins the step from ports counted from 1 to names counted from 0, up to three digits.
 */
#include "platform/SerialLine.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SerialPortDeviceTest, CountsTtySFromZero) {
  EXPECT_EQ(SerialPortDevice(1), "/dev/ttyS0");
  EXPECT_EQ(SerialPortDevice(3), "/dev/ttyS2");
  EXPECT_EQ(SerialPortDevice(300), "/dev/ttyS299");
}

}  // namespace
}  // namespace platform
