#include "support/TcpListener.h"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include <memory>
#include <system_error>

namespace varkel::testkit {
namespace {

using asio::ip::tcp;

// An acceptor listening on 127.0.0.1 at a port of the system's choosing.
tcp::acceptor Listening(asio::io_context& io, int& port) {
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  port = acceptor.local_endpoint().port();
  return acceptor;
}

// Runs `io` until `done` or the time is up; what is still pending is then
// cancelled through `cancel` and its handler run, so none outlives the call.
template <typename Cancel>
bool RunFor(asio::io_context& io, const bool& done, std::chrono::milliseconds timeout, Cancel cancel) {
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && io.run_one_until(deadline) > 0) {
  }
  if (done) return true;
  cancel();
  io.restart();
  io.run();
  return false;
}

}  // namespace

TcpListener::TcpListener() : acceptor_(Listening(io_, port_)) {}

TcpListener::~TcpListener() = default;

bool TcpListener::Accept(std::chrono::milliseconds timeout) {
  tcp::socket socket(io_);
  bool done = false;
  std::error_code error;
  acceptor_.async_accept(socket, [&](const std::error_code& e) {
    error = e;
    done = true;
  });
  if (!RunFor(io_, done, timeout, [&] { acceptor_.cancel(); }) || error) return false;
  connection_.emplace(std::move(socket));
  return true;
}

bool TcpListener::PeerClosed(std::chrono::milliseconds timeout) {
  if (!connection_) return false;
  char byte;
  bool done = false;
  bool closed = false;
  // The probe never sends: anything readable is the end of the stream.
  connection_->async_receive(asio::buffer(&byte, 1), tcp::socket::message_peek,
                             [&](const std::error_code& e, std::size_t n) {
                               closed = e || n == 0;
                               done = true;
                             });
  if (!RunFor(io_, done, timeout, [&] { connection_->cancel(); })) return false;
  return closed;
}

NotARegister::NotARegister() : acceptor_(Listening(io_, port_)) {
  AcceptNext();
  thread_ = std::thread([this] { io_.run(); });
}

NotARegister::~NotARegister() {
  io_.stop();
  thread_.join();
}

void NotARegister::AcceptNext() {
  acceptor_.async_accept([this](const std::error_code& error, tcp::socket socket) {
    if (!error) {
      static constexpr char kAnswer[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
      std::error_code ignored;
      asio::write(socket, asio::buffer(kAnswer, sizeof kAnswer - 1), ignored);
      connections_.push_back(std::move(socket));
    }
    AcceptNext();
  });
}

int ClosedPort() {
  asio::io_context io;
  int port = 0;
  Listening(io, port).close();
  return port;
}

// The listener takes no more than its backlog; a connection request beyond
// that is dropped without an answer (the system does not refuse it), so the
// client's connect waits. Fillers connect until one of them is left waiting.
UnansweredPort::UnansweredPort() : acceptor_(io_) {
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  acceptor_.open(loopback.protocol());
  acceptor_.bind(loopback);
  acceptor_.listen(0);
  const tcp::endpoint target = acceptor_.local_endpoint();
  port_ = target.port();
  for (int i = 0; i < 64; ++i) {
    auto done = std::make_shared<bool>(false);
    fillers_.emplace_back(io_);
    fillers_.back().async_connect(target, [done](const std::error_code&) { *done = true; });
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!*done && io_.run_one_until(deadline) > 0) {
    }
    if (!*done) return;  // left waiting: the backlog is full
  }
  throw std::system_error(asio::error::timed_out, "cannot fill the listener's backlog");
}

UnansweredPort::~UnansweredPort() = default;

}  // namespace varkel::testkit
