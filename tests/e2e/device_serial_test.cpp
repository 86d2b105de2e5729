// The libraries over a serial line: the emulator's pseudo-terminal stands
// for the register's port, reached as COM5 through VARKEL_COM5.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/Emulator.h"
#include "device_helpers.h"
#include "wire/LibraryStatus.h"

namespace varkel::testkit {
namespace {

// Checks that requests run over a terminal line, and that a dropped line or a late answer does not
// harm the next open. A test starts the emulator with TCP off and the pseudo-terminal on, puts the
// terminal's path into VARKEL_COM5 and opens COM5, so the variable has to be set before OpenCom5
// is called. Faults given on the command line make the emulator drop or delay one answer; the test
// then closes the device and opens it again on the same line.
class DeviceSerialTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so the path of an ended emulator does not reach the next test.
  void TearDown() override { unsetenv("VARKEL_COM5"); }

  // Returns the handle even if the open failed, with the code in `error`; the caller closes it.
  void* OpenCom5(const std::string& settings, uint32_t& error) {
    void* device = POS_CreateDeviceHandle(POS_CONNECTION_SERIAL);
    POS_SetDebugLevel(device, -2);
    POS_SetDeviceParam(device, POS_PARAM_SERIAL_SETTINGS, settings.c_str());
    POS_SetDeviceParam(device, POS_PARAM_0x2000A, "5");
    device = POS_OpenDevice(device);
    error = POS_GetError(device);
    return device;
  }

  TestTempDir dir_{"device-serial"};
  std::string db_ = dir_.Path("register.db");
};

TEST_F(DeviceSerialTest, RunsRequestsOverThePseudoTerminal) {
  EmulatorProcess::Options options;
  options.tcp = false;
  options.pty = true;
  EmulatorProcess emulator(db_, options);
  setenv("VARKEL_COM5", emulator.PtyPath().c_str(), 1);
  for (const char* settings : {"COM5,9600,8,N,1,N", "COM5,115200,8,E,2,X"}) {
    SCOPED_TRACE(settings);
    // Starts as a failure, so that only a code written by OpenCom5 can pass the check.
    uint32_t error = 1;
    void* device = OpenCom5(settings, error);
    ASSERT_EQ(error, 0u);
    // The second pass writes item 3 again into the same register, so there is still one item and
    // the walk ends after it.
    const Outcome write = RunRequest([&](void** r) {
      return POSS_PLUIns(device, r, 3, "Bu\xB3ka", "", "0.60", "0", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0);
    });
    EXPECT_EQ(write.status, 0u);
    EXPECT_EQ(RunRequest([&](void** r) { return POSS_CntxPLUInit(device, r, 0, 0, 49); }).status, 0u);
    const Outcome read = RunRequest([&](void** r) { return POSS_PLURead(device, r, 0, 1, 49); });
    ASSERT_EQ(read.status, 0u);
    uint16_t plu = 0;
    std::array<char, 48> name{}, barcode{}, price{}, min_quantity{};
    std::array<char, 64> rest{};
    uint8_t b[9];
    POSG_PLURead(read.request, &plu, name.data(), barcode.data(), price.data(), min_quantity.data(), &b[0], &b[1],
                 &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], rest.data());
    EXPECT_EQ(plu, 3);
    EXPECT_STREQ(name.data(), "Bu\xB3ka");
    EXPECT_EQ(RunRequest([&](void** r) { return POSS_PLURead(device, r, 0, 1, 49); }).status, HLAPI_END_975);
    EXPECT_EQ(POS_CloseDevice(device), 0u);
  }
}

TEST_F(DeviceSerialTest, AHungUpLineFailsTheRequestAndALaterOpenWorksAgain) {
  // Unpaced, and paced as a line of 9,600 baud, whose new line after the
  // hang-up is paced as well.
  for (const std::vector<std::string>& pace : {std::vector<std::string>{}, {"--line-speed", "9600"}}) {
    SCOPED_TRACE(pace.empty() ? "unpaced" : "9600 baud");
    EmulatorProcess::Options options;
    options.tcp = false;
    options.pty = true;
    options.extra_args = {"--fault", "PLUDel:1:drop"};
    options.extra_args.insert(options.extra_args.end(), pace.begin(), pace.end());
    EmulatorProcess emulator(dir_.Path("hung-up-" + std::to_string(pace.size()) + ".db"), options);
    setenv("VARKEL_COM5", emulator.PtyPath().c_str(), 1);
    uint32_t error = 1;
    void* device = OpenCom5("COM5,9600,8,N,1,N", error);
    ASSERT_EQ(error, 0u);
    const Outcome dropped = RunRequest([&](void** r) { return POSS_PLUDel(device, r, 1, 1, 1, 0); });
    EXPECT_EQ(dropped.wait, 0u);
    EXPECT_EQ(dropped.status, wire::status::kLost);
    EXPECT_EQ(RunRequest([&](void** r) { return POSS_PLUDel(device, r, 1, 1, 1, 0); }).start, wire::status::kLost);
    EXPECT_EQ(POS_CloseDevice(device), 0u);

    device = OpenCom5("COM5,9600,8,N,1,N", error);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(RunRequest([&](void** r) { return POSS_BarcodeRead(device, r, 1, 1); }).status, 1011u);
    EXPECT_EQ(POS_CloseDevice(device), 0u);
  }
}

TEST_F(DeviceSerialTest, ALateAnswerOfAnEarlierSessionDoesNotSpoilTheNextOpen) {
  EmulatorProcess::Options options;
  options.tcp = false;
  options.pty = true;
  options.extra_args = {"--fault", "PLUDel:1:delay=600"};
  EmulatorProcess emulator(db_, options);
  setenv("VARKEL_COM5", emulator.PtyPath().c_str(), 1);
  uint32_t error = 1;
  void* device = OpenCom5("COM5,9600,8,N,1,N", error);
  ASSERT_EQ(error, 0u);
  // Gives up after 100 ms, while the answer is held back for 600, so it is still outstanding when
  // the device is closed.
  EXPECT_EQ(RunRequest([&](void** r) { return POSS_PLUDel(device, r, 1, 1, 1, 0); }, 100).wait, POS_WAIT_TIMEOUT);
  EXPECT_EQ(POS_CloseDevice(device), 0u);

  // Once while the late answer is still on its way, once after it has
  // arrived on the line with nobody reading.
  for (int delay_ms : {0, 900}) {
    SCOPED_TRACE(delay_ms);
    // The second pass waits 900 ms more, which is past the 600 ms of the delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    device = OpenCom5("COM5,9600,8,N,1,N", error);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(RunRequest([&](void** r) { return POSS_BarcodeRead(device, r, 1, 1); }).status, 1011u);
    EXPECT_EQ(POS_CloseDevice(device), 0u);
  }
}

}  // namespace
}  // namespace varkel::testkit
