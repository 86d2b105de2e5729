#include "platform/TcpProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <system_error>

#include "support/TcpListener.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using varkel::testkit::TcpListener;

// A connect that nobody answers, left to the system alone, which goes on
// resending its request for minutes. Still pending when a probe started
// after it has given up, it shows that the probe ended it by a deadline of
// its own, and the system's give-up would have come too late.
class SystemsOwnConnect {
 public:
  explicit SystemsOwnConnect(int port) : socket_(io_) {
    socket_.async_connect({asio::ip::address_v4::loopback(), static_cast<asio::ip::port_type>(port)},
                          [this](const std::error_code&) { ended_ = true; });
    io_.poll();
  }
  bool Pending() {
    io_.poll();
    return !ended_;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  bool ended_ = false;
};

// What Connect threw; a default error when it threw nothing.
std::error_code ConnectFailure(TcpProbe& probe, const std::function<bool()>& give_up = {}) {
  try {
    probe.Connect(give_up);
  } catch (const std::system_error& error) {
    return error.code();
  }
  return {};
}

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
  SystemsOwnConnect earlier(port.Port());
  TcpProbe probe("127.0.0.1", port.Port(), 300ms);
  EXPECT_EQ(ConnectFailure(probe), asio::error::timed_out);
  EXPECT_TRUE(earlier.Pending()) << "the probe waited for the system to give up";
  EXPECT_FALSE(probe.Connected());
}

// A caller that is stopping need not wait out a long deadline.
TEST(TcpProbe, AConnectGivesUpWhenItsCallerSaysSo) {
  varkel::testkit::UnansweredPort port;
  TcpProbe probe("127.0.0.1", port.Port(), 600s);
  SystemsOwnConnect earlier(port.Port());
  int asked = 0;
  EXPECT_EQ(ConnectFailure(probe, [&asked] { return ++asked > 2; }), asio::error::timed_out);
  EXPECT_TRUE(earlier.Pending()) << "the probe waited for the system to give up";
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(probe.Connected());

  TcpListener listener;  // and one that is never given up connects as before
  TcpProbe reachable("127.0.0.1", listener.Port(), 5s);
  reachable.Connect([] { return false; });
  EXPECT_TRUE(reachable.Connected());
}

}  // namespace
}  // namespace platform
