#include "Device.h"

#include <gtest/gtest.h>

#include <vector>

#include "HandleTable.h"
#include "posnet.h"
#include "wire/LibraryStatus.h"

namespace posnet {
namespace {

namespace status = wire::status;

// A device that was never opened: each start fails as lost, yet the device
// keeps its request as an open one would, which is what is tested here.
class DeviceRequestsTest : public ::testing::Test {
 protected:
  void* Start(Device& device) {
    auto request = std::make_shared<RequestState>(wire::RequestKind::kPLUIns);
    void* handle = requests_.Add(request);
    void* retired = reinterpret_cast<void*>(1);
    EXPECT_EQ(device.Start(request, handle, wire::PLUIns{}, retired), status::kLost);
    EXPECT_EQ(request->Status(), status::kLost);
    retired_.push_back(retired);
    return handle;
  }

  HandleTable<RequestState> requests_;
  std::vector<void*> retired_;  // what each start pushed out, null for none
};

TEST_F(DeviceRequestsTest, KeepsTheLatestRequestsAndRetiresTheOldest) {
  Device device(POS_CONNECTION_TCP);
  std::vector<void*> handles;
  for (size_t i = 0; i < kKeptRequests + 3; ++i) handles.push_back(Start(device));

  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(retired_[i], i < kKeptRequests ? nullptr : handles[i - kKeptRequests]) << i;
    EXPECT_TRUE(device.Issued(handles[i])) << i;
  }
  const std::vector<void*> kept(handles.begin() + 3, handles.end());
  EXPECT_EQ(device.Close(), kept);
  // Closing hands them back once; the device still knows what it issued.
  EXPECT_TRUE(device.Close().empty());
  EXPECT_TRUE(device.Issued(handles.front()));
}

// The tool's upload and a second device's requests take turns on the one
// handle counter: each device must still tell its own handles, retired ones
// included, from the other's and from numbers never issued.
TEST_F(DeviceRequestsTest, TellsItsOwnHandlesWhenDevicesTakeTurns) {
  Device first(POS_CONNECTION_TCP);
  Device second(POS_CONNECTION_SERIAL);
  std::vector<void*> mine, theirs;
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < round % 3 + 1; ++i) mine.push_back(Start(first));
    if (round % 4 != 3) theirs.push_back(Start(second));
  }
  for (void* handle : mine) {
    EXPECT_TRUE(first.Issued(handle)) << handle;
    EXPECT_FALSE(second.Issued(handle)) << handle;
  }
  for (void* handle : theirs) {
    EXPECT_TRUE(second.Issued(handle)) << handle;
    EXPECT_FALSE(first.Issued(handle)) << handle;
  }
  void* later = requests_.Add(std::make_shared<RequestState>(wire::RequestKind::kPLUIns));
  void* made_up = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(mine.front()) + 1);
  for (void* stranger : {static_cast<void*>(nullptr), later, made_up}) {
    EXPECT_FALSE(first.Issued(stranger)) << stranger;
    EXPECT_FALSE(second.Issued(stranger)) << stranger;
  }
}

}  // namespace
}  // namespace posnet
