#include "platform/RawLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <sys/time.h>

namespace platform {

namespace {

// A socket's reader waits in `recv` itself for at most this long at a time,
// and only while its deadline is further away; closer to the deadline it
// waits in `poll`, to the millisecond. One call per answer instead of two
// is most of what the waiting costs on a busy line.
constexpr std::chrono::milliseconds kBlockingSlice{50};

}  // namespace

// A descriptor of its own for the line and the pipe that wakes a reader.
// The line starts non-blocking; a socket's is made blocking, with a receive
// time-out of one slice, when its first long wait comes (by then the Asio
// object that shared it has stopped using it). Sends never block either way.
struct RawLine::State {
  ~State() {
    for (int fd : {line, wake[0], wake[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool Take(int native, bool is_socket) {
    line = ::fcntl(native, F_DUPFD_CLOEXEC, 0);
    if (line < 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    const int flags = ::fcntl(line, F_GETFL);
    if (flags < 0 || ::fcntl(line, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    socket = is_socket;
    return true;
  }
  // Lets the socket's reader wait in `recv`; false when the system refuses.
  bool BlockingReads() {
    if (blocking_reads) return true;
    const int flags = ::fcntl(line, F_GETFL);
    if (flags < 0) return false;
    timeval slice{0, static_cast<suseconds_t>(std::chrono::microseconds(kBlockingSlice).count())};
    if (::setsockopt(line, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0) return false;
    if (::fcntl(line, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    blocking_reads = true;
    return true;
  }
  int line = -1;
  bool socket = false;
  bool blocking_reads = false;
  std::atomic<bool> woken{false};
  int wake[2] = {-1, -1};
  std::array<char, 4096> buffer{};
};

RawLine::RawLine() : state_(std::make_unique<State>()) {}
RawLine::~RawLine() = default;

bool RawLine::Take(asio::ip::tcp::socket& socket) { return state_->Take(socket.native_handle(), true); }

bool RawLine::Take(asio::serial_port& port) { return state_->Take(port.native_handle(), false); }

bool RawLine::WriteAll(std::string_view bytes, std::chrono::milliseconds timeout) {
  const int fd = state_->line;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const char* data = bytes.data() + sent;
    const size_t size = bytes.size() - sent;
    // MSG_NOSIGNAL: a peer gone must fail the write, not end the process.
    const ssize_t n = state_->socket ? ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, size);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    pollfd out{fd, POLLOUT, 0};
    if (::poll(&out, 1, static_cast<int>(timeout.count())) <= 0) return false;
  }
  return true;
}

RawLine::Read RawLine::ReadSome(std::chrono::steady_clock::time_point deadline, std::string_view& bytes) {
  State& state = *state_;
  if (state.woken) return Read::kNothing;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  ssize_t size = 0;
  if (state.socket && left >= kBlockingSlice && state.BlockingReads()) {
    // A slice that passes with nothing to read ends as EAGAIN: "ask again".
    size = ::recv(state.line, state.buffer.data(), state.buffer.size(), 0);
    if (state.woken) return Read::kNothing;
  } else {
    pollfd fds[2] = {{state.line, POLLIN, 0}, {state.wake[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::clamp<decltype(left.count())>(left.count(), 0, INT32_MAX)));
    if (ready == 0) return Read::kDeadline;
    if (ready < 0) return errno == EINTR ? Read::kNothing : Read::kFailed;
    if (fds[1].revents != 0) return Read::kNothing;
    size = state.socket ? ::recv(state.line, state.buffer.data(), state.buffer.size(), MSG_DONTWAIT)
                        : ::read(state.line, state.buffer.data(), state.buffer.size());
  }
  if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Read::kNothing;
  if (size <= 0) return Read::kEnded;
  bytes = std::string_view(state.buffer.data(), static_cast<size_t>(size));
  return Read::kData;
}

void RawLine::Wake() {
  State& state = *state_;
  state.woken = true;
  // The byte stays in the pipe: every later poll comes back at once too.
  if (state.wake[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(state.wake[1], &byte, 1);
  }
  // A reader waiting in recv comes back with nothing to read.
  if (state.socket && state.line >= 0) ::shutdown(state.line, SHUT_RD);
}

}  // namespace platform
