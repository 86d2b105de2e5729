/*
 * Opens loopback sockets for test peers and waits on descriptors with poll. A failed call becomes
 * an exception carrying errno, and the half-made socket is closed first.
 */
#include "support/PosixSockets.h"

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
  // Port 0 asks the system to choose, so the address is read back to learn which port it gave.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Saved because close may overwrite the errno that Fail reports.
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
  // A hang-up or error counts too, since poll reports those unasked; only a time-out or a failed
  // poll gives false.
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

}  // namespace varkel::testkit
