// TcpProbe: the LAN link's own blocking TCP client, which the hub's check of
// a register uses too. It only finds out whether
// anything accepts a connection at the register's host and port, and keeps
// that connection open until told to let go; it never sends or reads a byte.
// A connect gives up at its deadline: a host that never answers must not hold
// the run for the minutes the system itself would wait.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class TcpProbe {
 public:
  // Unsigned milliseconds, as the tool's time-out holds them.
  using Wait = std::chrono::duration<uint32_t, std::milli>;

  // `host` is 8-bit text, resolved as it is; `port` is checked on Connect.
  // `connect_timeout` bounds each Connect from the first attempt to the last.
  TcpProbe(std::string host, int32_t port, Wait connect_timeout);
  ~TcpProbe();
  TcpProbe(const TcpProbe&) = delete;
  TcpProbe& operator=(const TcpProbe&) = delete;

  // Resolves the host and connects to the first address that accepts.
  // Throws std::system_error when the host is empty or cannot be resolved,
  // the port lies outside 1..65535, no address accepts, or none has
  // accepted when the time-out runs out. Name resolution itself is left to
  // the system's resolver and its own time-outs. A caller that may have to
  // stop sooner gives `give_up`, asked now and then while the connect waits;
  // once it says so, Connect throws as for a time-out.
  void Connect(const std::function<bool()>& give_up = {});
  bool Connected() const;
  // Closes the connection; never fails, and does nothing when not connected.
  void Disconnect();

 private:
  std::string host_;
  int32_t port_;
  Wait connect_timeout_;
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
};

}  // namespace platform
