// A TCP listener on 127.0.0.1 for tests of the LAN link: something that
// accepts connections but is no register, and a way to see whether the
// tool keeps its connection open or lets it go. The port is picked by the
// system. Every wait is bounded.
#pragma once

#include <chrono>

namespace varkel::testing {

class TcpListener {
 public:
  TcpListener();  // listening at once; throws std::system_error on failure
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  int Port() const { return port_; }

  // Takes the next connection, waiting at most `timeout`; false when none
  // came. The connection is kept (replacing an earlier one).
  bool Accept(std::chrono::milliseconds timeout);

  // True when the peer of the accepted connection closed its end within
  // `timeout` (end of stream or reset); false while it stays open.
  bool PeerClosed(std::chrono::milliseconds timeout);

 private:
  int listen_fd_ = -1;
  int conn_fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens: a connect is refused at once.
int ClosedPort();

}  // namespace varkel::testing
