#include "platform/TcpProbe.h"

#include <algorithm>
#include <asio/connect.hpp>
#include <system_error>

namespace platform {
namespace {

// How long a connect that may be given up waits before it asks again.
constexpr std::chrono::milliseconds kGiveUpSlice{50};

}  // namespace

TcpProbe::TcpProbe(std::string host, int32_t port, Wait connect_timeout)
    : host_(std::move(host)), port_(port), connect_timeout_(connect_timeout), socket_(io_) {}

TcpProbe::~TcpProbe() { Disconnect(); }

void TcpProbe::Connect(const std::function<bool()>& give_up) {
  if (Connected()) return;
  // An empty name would make the resolver pick the loopback address: the
  // probe would then vouch for a register that nobody named.
  if (host_.empty()) throw std::system_error(asio::error::host_not_found, "no host");
  // The device library takes the same number; a port it would read
  // differently must not be probed under another number.
  if (port_ < 1 || port_ > 65535) throw std::system_error(asio::error::invalid_argument, "port out of range");
  asio::ip::tcp::resolver resolver(io_);
  const auto endpoints = resolver.resolve(host_, std::to_string(port_), asio::ip::resolver_base::numeric_service);
  std::error_code failed = asio::error::would_block;
  asio::async_connect(socket_, endpoints,
                      [&failed](const std::error_code& result, const asio::ip::tcp::endpoint&) { failed = result; });
  io_.restart();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(connect_timeout_.count());
  while (failed == asio::error::would_block && !(give_up && give_up())) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    io_.run_for(give_up ? std::min<Clock::duration>(left, kGiveUpSlice) : left);
  }
  if (failed == asio::error::would_block) {
    // Closing the socket cancels the attempt still under way; its handler
    // runs now, so that nothing of it outlives this call.
    std::error_code ignored;
    socket_.close(ignored);
    io_.restart();
    io_.run();
    failed = asio::error::timed_out;
  }
  if (failed) {
    // A failed attempt leaves the socket open; it must not pass for a
    // connection afterwards.
    Disconnect();
    throw std::system_error(failed, "connect");
  }
}

bool TcpProbe::Connected() const { return socket_.is_open(); }

void TcpProbe::Disconnect() {
  if (!socket_.is_open()) return;
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace platform
