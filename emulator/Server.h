// The register on the line: serves the protocol of docs/protocol.md on a TCP
// listener and/or a pseudo-terminal, one Register (walk state) per
// connection over one shared Store, on one asio io_context. Nothing a peer
// sends can block another connection or make the server allocate beyond one
// frame; a damaged stream is answered with an Error frame and closed (TCP)
// or started afresh (the pseudo-terminal, which has no connection to close).
// Faults from the FaultPlan are applied as each request arrives.
#pragma once

#include "wire/ByteStream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Fault.h"
#include "emulator/Store.h"

namespace emulator {

struct ServerOptions {
  std::optional<std::string> tcp;  // "HOST:PORT" or "PORT"; host 127.0.0.1 when left out
  std::optional<std::string> pty;  // where to put the link to the pseudo-terminal
  bool log = false;                // one line per request on stderr
  // The pseudo-terminal paced as a serial line of this many baud, both
  // ways (PacedStream.h); 0: as fast as it goes. TCP is never paced.
  std::uint32_t line_speed = 0;
  // A TCP connection that sends nothing for this long is closed, so idle
  // peers cannot hold the server's descriptors; 0: never.
  std::uint32_t idle_timeout_s = 300;
  std::vector<Fault> faults;
  std::string model = "Varkel emulator";
};

class Connection;
class PtyLine;

class Server {
 public:
  // Opens the listener and the pseudo-terminal; throws std::runtime_error
  // (or asio's system_error) when either cannot be opened.
  Server(asio::io_context& io, Store& store, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The TCP port listened on (0 without TCP), and the pseudo-terminal's
  // link (empty without one).
  std::uint16_t Port() const { return port_; }
  const std::string& PtyLink() const { return pty_link_; }

  // Stops listening, closes every connection and removes the link; the
  // io_context then runs out of work.
  void Stop();

 private:
  friend class Connection;

  void Accept();
  // After a failed accept (out of descriptors, say), waits a while before
  // the next one instead of spinning on a listener that stays readable.
  void AcceptLater(const asio::error_code& error);
  void OpenPty();
  void Start(std::shared_ptr<Connection> connection);
  // A dropped pseudo-terminal line comes back as a new pseudo-terminal under
  // the same link, as a register that was switched off and on.
  void Hangup(Connection& connection);
  void Log(const std::string& line) const;

  asio::io_context& io_;
  Store& store_;
  ServerOptions options_;
  FaultPlan faults_;
  std::optional<asio::ip::tcp::acceptor> acceptor_;
  asio::steady_timer accept_retry_;
  std::uint16_t port_ = 0;
  std::string pty_link_;
  std::unique_ptr<PtyLine> pty_;
  std::vector<std::weak_ptr<Connection>> connections_;
  int next_id_ = 1;
  bool stopped_ = false;
};

// Writes "port=<n>\npty=<path>\n" to `path` through a temporary file of a
// name of its own, created exclusively in the same directory, and a rename,
// so a reader never sees half of it and nothing planted there is written
// through.
void WriteReadyFile(const std::string& path, std::uint16_t port, const std::string& pty);

}  // namespace emulator
