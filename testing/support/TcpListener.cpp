#include "support/TcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace varkel::testkit {
namespace {

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A socket bound to 127.0.0.1 with a port of the system's choosing.
int BoundSocket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    Fail("bind");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

bool Readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

int ListeningSocket(int& port, int backlog) {
  const int fd = BoundSocket(port);
  if (::listen(fd, backlog) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    Fail("listen");
  }
  return fd;
}

TcpListener::TcpListener() : listen_fd_(ListeningSocket(port_)) {}

TcpListener::~TcpListener() {
  if (conn_fd_ >= 0) ::close(conn_fd_);
  ::close(listen_fd_);
}

bool TcpListener::Accept(std::chrono::milliseconds timeout) {
  if (!Readable(listen_fd_, timeout)) return false;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  if (conn_fd_ >= 0) ::close(conn_fd_);
  conn_fd_ = fd;
  return true;
}

bool TcpListener::PeerClosed(std::chrono::milliseconds timeout) {
  if (conn_fd_ < 0 || !Readable(conn_fd_, timeout)) return false;
  char byte;
  // The probe never sends: anything readable is the end of the stream.
  return ::recv(conn_fd_, &byte, 1, MSG_PEEK) <= 0;
}

NotARegister::NotARegister() : listen_fd_(ListeningSocket(port_)), thread_([this] { Serve(); }) {}

NotARegister::~NotARegister() {
  stop_ = true;
  thread_.join();
  for (int fd : connections_) ::close(fd);
  ::close(listen_fd_);
}

void NotARegister::Serve() {
  static constexpr char kAnswer[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
  while (!stop_) {
    if (!Readable(listen_fd_, std::chrono::milliseconds(50))) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.push_back(fd);
    (void)::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
  }
}

int ClosedPort() {
  int port = 0;
  ::close(BoundSocket(port));
  return port;
}

// The listener takes no more than its backlog; a connection request beyond
// that is dropped without an answer (the system does not refuse it), so the
// client's connect waits. Fillers connect until one of them is left waiting.
UnansweredPort::UnansweredPort() : listen_fd_(ListeningSocket(port_, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    fillers_.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) continue;
    if (errno != EINPROGRESS) break;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 500) == 0) return;  // left waiting: the backlog is full
  }
  for (int fd : fillers_) ::close(fd);
  ::close(listen_fd_);
  throw std::system_error(ETIMEDOUT, std::generic_category(), "cannot fill the listener's backlog");
}

UnansweredPort::~UnansweredPort() {
  for (int fd : fillers_) ::close(fd);
  ::close(listen_fd_);
}

}  // namespace varkel::testkit
