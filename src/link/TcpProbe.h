// TcpProbe: the LAN link's own blocking TCP client. It only finds out whether
// anything accepts a connection at the register's host and port, and keeps
// that connection open until told to let go; it never sends or reads a byte.
// Connect blocks for as long as the system's own connect time-out allows.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <string>

namespace varkel {

class TcpProbe {
 public:
  // `host` is 8-bit text, resolved as it is; `port` is checked on Connect.
  TcpProbe(std::string host, int32_t port);
  ~TcpProbe();
  TcpProbe(const TcpProbe&) = delete;
  TcpProbe& operator=(const TcpProbe&) = delete;

  // Resolves the host and connects to the first address that accepts.
  // Throws std::system_error when the host is empty or cannot be resolved,
  // the port lies outside 1..65535, or no address accepts.
  void Connect();
  bool Connected() const;
  // Closes the connection; never fails, and does nothing when not connected.
  void Disconnect();

 private:
  std::string host_;
  int32_t port_;
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
};

}  // namespace varkel
