/*
 * Tests the LAN link with real TCP connections on the local machine and a fake device library. The
 * listener shows whether the probe is connected, the fake's call log shows what reached the
 * library, and the saved error text shows what was reported. Together they check the order of
 * probe, open and close, and what is released when a step fails.
 */
#include "link/KomunLAN.h"

#include <gtest/gtest.h>

#include "fakedevice/FakeDevice.h"
#include "support/TcpListener.h"
#include "support/WorkDir.h"

namespace varkel {
namespace {

using namespace std::chrono_literals;
using testkit::Block;
using testkit::TcpListener;
using V = std::vector<std::string>;

class KomunLANTest : public testkit::ErrorFileTest {
 protected:
  void SetUp() override {
    ErrorFileTest::SetUp();
    fake::Reset();
  }
  // The same text serves as the constructor's trace line and as the details of both errors, so the
  // cases expect it twice.
  static std::string Where(const std::string& host, int32_t port) {
    return "Host: " + host + ", port: " + std::to_string(port);
  }
};

TEST_F(KomunLANTest, NothingAnsweringIsReportedWithoutCallingTheLibrary) {
  struct Case {
    std::string host;
    int32_t port;
  };
  // A refused port, ports the library would read differently from the
  // probe, and no host at all.
  const int closed = testkit::ClosedPort();
  for (const Case& c : {Case{"127.0.0.1", closed}, Case{"127.0.0.1", 0}, Case{"127.0.0.1", -1},
                        Case{"127.0.0.1", 70000}, Case{"", closed}}) {
    // Each case expects a block with its own trace line alone, so the error record has to start
    // afresh.
    NewRun();
    TKomunLAN link(c.port, c.host, WaitTime(5000));
    EXPECT_FALSE(link.OtworzPolaczenie());
    EXPECT_EQ(SavedErrorFile(), Block({Where(c.host, c.port)}, 9000007, "Polacz [K_22]", "Nieotwarte połączenie LAN",
                                      {Where(c.host, c.port)}))
        << c.host << ":" << c.port;
  }
  // The fake is not reset inside the loop, so this covers all five cases.
  EXPECT_TRUE(fake::Calls().empty());
}

// A host whose connect never completes is given the run's time-out, then
// reported like one that refuses.
TEST_F(KomunLANTest, AConnectThatNeverCompletesEndsAtTheTimeOut) {
  testkit::UnansweredPort port;
  TKomunLAN link(port.Port(), "127.0.0.1", WaitTime(300));
  EXPECT_FALSE(link.OtworzPolaczenie());
  const std::string where = Where("127.0.0.1", port.Port());
  EXPECT_EQ(SavedErrorFile(), Block({where}, 9000007, "Polacz [K_22]", "Nieotwarte połączenie LAN", {where}));
  EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(KomunLANTest, AListenerThatIsNoRegisterGetsTheLibraryCodeAndLosesTheProbe) {
  TcpListener listener;
  // The code reaches the report unchanged; 3 has a text of its own, 1234 falls back to the general
  // one.
  for (uint32_t code : {3u, 1234u}) {
    fake::Reset();
    fake::Returns("POS_GetError", {code});
    NewRun();
    TKomunLAN link(listener.Port(), "127.0.0.1", WaitTime(5000));
    EXPECT_FALSE(link.OtworzPolaczenie());
    ASSERT_TRUE(listener.Accept(2s));
    EXPECT_TRUE(listener.PeerClosed(2s));                 // before the link object is gone
    EXPECT_EQ(fake::CallNames().back(), "POS_GetError");  // the device is not closed
    const std::string where = Where("127.0.0.1", listener.Port());
    EXPECT_EQ(SavedErrorFile(),
              Block({where}, code, "POS_SetDeviceParam [K_23]",
                    code == 3 ? "Przekroczony czas oczekiwania na odpowiedź kasy" : "Inny błąd", {where}));
  }
}

TEST_F(KomunLANTest, TheProbeStaysConnectedUntilTheLinkIsClosed) {
  TcpListener listener;
  {
    TKomunLAN link(listener.Port(), "127.0.0.1", WaitTime(5000));
    ASSERT_TRUE(link.OtworzPolaczenie());
    EXPECT_EQ(link.hGlobalDevice, fake::DeviceHandle());
    ASSERT_TRUE(listener.Accept(2s));
    // The wait comes after the successful open, so a probe dropped at the end of the open would
    // show here.
    EXPECT_FALSE(listener.PeerClosed(100ms));
    EXPECT_EQ(fake::CallLog(),
              (V{"POS_CreateDeviceHandle(3)", "POS_SetDebugLevel(dev,-2)", "POS_SetDeviceParam(dev,0x20005,127.0.0.1)",
                 "POS_SetDeviceParam(dev,0x20006," + std::to_string(listener.Port()) + ")", "POS_OpenDevice(dev)",
                 "POS_GetError(dev)"}));
    link.ZamknijPolaczenie();
    EXPECT_TRUE(listener.PeerClosed(2s));
    EXPECT_EQ(fake::CallNames().back(), "POS_CloseDevice");
    EXPECT_FALSE(listener.Accept(0ms));  // one probe connection, no more
  }
  // Read after the link's destructor has run, so neither closing nor destruction may report
  // anything.
  EXPECT_EQ(SavedErrorFile(), "");
}

}  // namespace
}  // namespace varkel
