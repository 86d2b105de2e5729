// A TCP listener on 127.0.0.1 for tests of the LAN link: something that
// accepts connections but is no register, and a way to see whether the
// tool keeps its connection open or lets it go. The port is picked by the
// system. Every wait is bounded.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <list>
#include <optional>
#include <thread>

namespace varkel::testkit {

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
  asio::io_context io_;
  int port_ = 0;  // filled in while the acceptor below is made
  asio::ip::tcp::acceptor acceptor_;
  std::optional<asio::ip::tcp::socket> connection_;
};

// A server on 127.0.0.1 that is no register, for runs of the tool binary: it
// answers every connection with a line of another protocol and keeps it
// open until the object goes.
class NotARegister {
 public:
  NotARegister();  // serving at once; throws std::system_error on failure
  ~NotARegister();
  NotARegister(const NotARegister&) = delete;
  NotARegister& operator=(const NotARegister&) = delete;

  int Port() const { return port_; }

 private:
  void AcceptNext();

  asio::io_context io_;
  int port_ = 0;  // filled in while the acceptor below is made
  asio::ip::tcp::acceptor acceptor_;
  std::list<asio::ip::tcp::socket> connections_;  // touched on the thread only
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens: a connect is refused at once.
int ClosedPort();

// A port on 127.0.0.1 where a connect never completes, as with a host that
// drops every packet: a listener that never accepts, its backlog filled, so
// that the system leaves every further connection request unanswered. It
// stays so while the object lives.
class UnansweredPort {
 public:
  UnansweredPort();  // throws std::system_error when the backlog cannot be filled
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  int Port() const { return port_; }

 private:
  asio::io_context io_;  // never run after the constructor: the fillers wait
  asio::ip::tcp::acceptor acceptor_;
  std::list<asio::ip::tcp::socket> fillers_;
  int port_ = 0;
};

}  // namespace varkel::testkit
