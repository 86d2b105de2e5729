// The libraries against an emulator told to misbehave: each fault reaches
// the tool as the wait result or request status it relies on.
#include <gtest/gtest.h>

#include "support/Emulator.h"
#include "device_helpers.h"
#include "wire/LibraryStatus.h"

namespace varkel::testkit {
namespace {

namespace status = wire::status;

// Each test starts its own emulator on a fresh database, with fault strings of the form
// call:occurrence:effect, and then checks what the library reports for the faulted call and for
// the ones after it.
class DeviceFaultTest : public ::testing::Test {
 protected:
  // Each fault becomes two more arguments, so {"PLUDel:1:drop"} starts the emulator with --fault
  // PLUDel:1:drop.
  EmulatorProcess::Options Faults(std::vector<std::string> faults) {
    EmulatorProcess::Options options;
    for (auto& fault : faults) options.extra_args.insert(options.extra_args.end(), {"--fault", fault});
    return options;
  }

  // Must stay above db_: members are initialized in declaration order and db_ is built from dir_.
  TestTempDir dir_{"device-fault"};
  std::string db_ = dir_.Path("register.db");
};

// Returning the status alone hides no time-out, since a wait that gave up leaves POS_WAIT_TIMEOUT
// as the status too.
uint32_t Delete(void* device, uint32_t plu, uint32_t wait_ms = kWaitMs) {
  return RunRequest([&](void** r) { return POSS_BarcodeDelAllForPLU(device, r, plu, 1); }, wait_ms).status;
}

TEST_F(DeviceFaultTest, ALateAnswerTimesTheWaitOutAndLeavesTheNextRequestItsOwn) {
  RunEmulatorCommand({"add-plu", "--db", db_, "--plu", "1", "--name", "A"});
  EmulatorProcess emulator(db_, Faults({"BarcodeDelAllForPLU:1:delay=400", "BarcodeDelAllForPLU:2:status=1234"}));
  TcpDevice device(emulator.Port());
  // The wait gives up after 50 ms while the answer is held for 400 ms, so the next request is sent
  // with this answer still outstanding. That one has to read 1234, its own status.
  const Outcome late = RunRequest([&](void** r) { return POSS_BarcodeDelAllForPLU(device.handle(), r, 1, 1); }, 50);
  EXPECT_EQ(late.wait, POS_WAIT_TIMEOUT);
  EXPECT_EQ(late.status, POS_WAIT_TIMEOUT);
  // Answered while the late answer is still on its way, and after it.
  EXPECT_EQ(Delete(device.handle(), 1), 1234u);
  // Together with the earlier waits, 500 ms outlasts the 400 ms delay. The third delete matches no
  // fault, so it must read 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Delete(device.handle(), 1), 0u);
}

TEST_F(DeviceFaultTest, AStatusFaultIsTheRequestsStatus) {
  EmulatorProcess emulator(db_, Faults({"PLURead:1:status=4391887"}));
  TcpDevice device(emulator.Port());
  const Outcome o = RunRequest([&](void** r) { return POSS_PLURead(device.handle(), r, 0, 1, 49); });
  EXPECT_EQ(o.start, 0u);
  // The number in the fault string and this constant have to stay equal.
  EXPECT_EQ(o.status, HLAPI_NO_MORE_RECORDS);
}

TEST_F(DeviceFaultTest, ADroppedConnectionFailsTheRequestAndEveryLaterStart) {
  EmulatorProcess emulator(db_, Faults({"PLUDel:1:drop"}));
  TcpDevice device(emulator.Port());
  const Outcome dropped = RunRequest([&](void** r) { return POSS_PLUDel(device.handle(), r, 1, 1, 1, 0); });
  EXPECT_EQ(dropped.wait, 0u);
  EXPECT_EQ(dropped.status, status::kLost);
  // The fault names only the first PLUDel, so this failure comes from the device remembering that
  // its line is lost.
  const Outcome after = RunRequest([&](void** r) { return POSS_PLUDel(device.handle(), r, 1, 1, 1, 0); });
  EXPECT_EQ(after.start, status::kLost);
  EXPECT_EQ(after.status, status::kLost);
}

// Damage ends the wait as completed, with 0; only the status tells what went wrong.
TEST_F(DeviceFaultTest, ACorruptedAnswerIsABadFrame) {
  EmulatorProcess emulator(db_, Faults({"PLURead:1:corrupt"}));
  TcpDevice device(emulator.Port());
  const Outcome o = RunRequest([&](void** r) { return POSS_PLURead(device.handle(), r, 5, 1, 49); });
  EXPECT_EQ(o.wait, 0u);
  EXPECT_EQ(o.status, status::kBadFrame);
}

TEST_F(DeviceFaultTest, HandshakeFaultsFailTheOpen) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"Hello:1:refuse", status::kHandshakeRefused},
      {"Hello:1:corrupt", status::kNotRegister},
      {"Hello:1:drop", status::kNotRegister},
  };
  for (const auto& [fault, expected] : cases) {
    SCOPED_TRACE(fault);
    // A new emulator for each case, so that its first Hello is again the one the fault names.
    EmulatorProcess emulator(db_, Faults({fault}));
    TcpDevice refused(emulator.Port());
    EXPECT_EQ(refused.open_error(), expected);
    TcpDevice second(emulator.Port());  // the fault was for the first only
    EXPECT_EQ(second.open_error(), 0u);
  }
}

}  // namespace
}  // namespace varkel::testkit
