#include "platform/TcpProbe.h"

#include <gtest/gtest.h>

#include <system_error>

#include "support/TcpListener.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using varkel::testkit::TcpListener;

TEST(TcpProbe, HoldsOneConnectionUntilToldToLetGo) {
  TcpListener listener;
  TcpProbe probe("127.0.0.1", listener.Port(), 5s);
  EXPECT_FALSE(probe.Connected());
  probe.Connect();
  EXPECT_TRUE(probe.Connected());
  probe.Connect();  // already connected: no second connection
  ASSERT_TRUE(listener.Accept(2s));
  EXPECT_FALSE(listener.Accept(50ms));
  EXPECT_FALSE(listener.PeerClosed(50ms));

  probe.Disconnect();
  EXPECT_FALSE(probe.Connected());
  EXPECT_TRUE(listener.PeerClosed(2s));
  probe.Disconnect();  // harmless when there is nothing to close

  probe.Connect();  // and it can connect again
  EXPECT_TRUE(listener.Accept(2s));
}

TEST(TcpProbe, GoingAwayClosesTheConnection) {
  TcpListener listener;
  {
    TcpProbe probe("127.0.0.1", listener.Port(), 5s);
    probe.Connect();
    ASSERT_TRUE(listener.Accept(2s));
  }
  EXPECT_TRUE(listener.PeerClosed(2s));
}

TEST(TcpProbe, EveryConnectThatCannotSucceedThrows) {
  const int closed = varkel::testkit::ClosedPort();
  const std::pair<const char*, int32_t> cases[] = {
      {"127.0.0.1", closed}, {"127.0.0.1", 0}, {"127.0.0.1", -80},
      {"127.0.0.1", 65536},  {"", closed},     {"127.0.0.1:80", closed},  // not a host name
  };
  for (const auto& [host, port] : cases) {
    TcpProbe probe(host, port, 5s);
    EXPECT_THROW(probe.Connect(), std::system_error) << host << ":" << port;
    EXPECT_FALSE(probe.Connected());
  }
}

// Without a deadline the system would wait for minutes, resending its
// connection request into the void.
TEST(TcpProbe, AConnectThatNeverCompletesGivesUpAtItsDeadline) {
  varkel::testkit::UnansweredPort port;
  TcpProbe probe("127.0.0.1", port.Port(), 300ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(probe.Connect(), std::system_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_FALSE(probe.Connected());
}

// A caller that is stopping need not wait out a long deadline.
TEST(TcpProbe, AConnectGivesUpWhenItsCallerSaysSo) {
  varkel::testkit::UnansweredPort port;
  TcpProbe probe("127.0.0.1", port.Port(), 600s);
  int asked = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(probe.Connect([&asked] { return ++asked > 2; }), std::system_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(probe.Connected());

  TcpListener listener;  // and one that is never given up connects as before
  TcpProbe reachable("127.0.0.1", listener.Port(), 5s);
  reachable.Connect([] { return false; });
  EXPECT_TRUE(reachable.Connected());
}

}  // namespace
}  // namespace platform
