#include "jobs/RegisterProbe.h"

#include <gtest/gtest.h>

#include "support/TcpListener.h"

namespace varkel::hub {
namespace {

RegisterSettings Lan(int port, int timeout_ms = 5000) {
  RegisterSettings r;
  r.id = "till";
  r.model = "neo";
  r.link = "LAN";
  r.host = "127.0.0.1";
  r.tcp_port = port;
  r.timeout_ms = timeout_ms;
  return r;
}

TEST(RegisterProbe, AListeningPortIsReachableAndTheConnectionLetGo) {
  testkit::TcpListener listener;
  EXPECT_EQ(ProbeRegister(Lan(listener.Port()), {}), true);
  ASSERT_TRUE(listener.Accept(std::chrono::seconds(2)));
  EXPECT_TRUE(listener.PeerClosed(std::chrono::seconds(2)));
}

TEST(RegisterProbe, AClosedPortIsNot) {
  EXPECT_EQ(ProbeRegister(Lan(testkit::ClosedPort()), {}), false);
  EXPECT_EQ(ProbeRegister(Lan(0), {}), false);
}

// A host that never answers holds the probe for the register's time-out,
// unless the hub is stopping: then the probe tells nothing.
TEST(RegisterProbe, AStopEndsAProbeThatWaitsAndTellsNothing) {
  testkit::UnansweredPort port;
  EXPECT_EQ(ProbeRegister(Lan(port.Port(), 200), {}), false);
  EXPECT_EQ(ProbeRegister(Lan(port.Port(), 600000), [] { return true; }), std::nullopt);
}

}  // namespace
}  // namespace varkel::hub
