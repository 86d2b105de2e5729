#include "platform/RawLine.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <array>

namespace platform {
namespace {

// An event for an overlapped operation whose completion must not go to the
// completion port that Asio tied the line to (the low bit of the handle
// says so); the port may be gone by then.
HANDLE WithoutPort(HANDLE event) { return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1); }

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<DWORD>(std::clamp<decltype(left)>(left, 0, INFINITE - 1));
}

}  // namespace

// A handle of its own to the line (a SOCKET or a serial port's HANDLE,
// opened for overlapped I/O by Asio), one overlapped read and one
// overlapped write at a time, and the event that wakes a reader.
//
// A read that the deadline cut short stays pending into its buffer and is
// picked up by the next ReadSome, so no byte is lost between waits.
struct RawLine::State {
  ~State() {
    if (line != INVALID_HANDLE_VALUE) {
      // The pending read writes into `buffer`: it must be over first.
      if (read_pending) {
        ::CancelIoEx(line, &read_op);
        ::WaitForSingleObject(read_event, INFINITE);
      }
      if (socket) {
        ::closesocket(reinterpret_cast<SOCKET>(line));
      } else {
        ::CloseHandle(line);
      }
    }
    for (HANDLE event : {wake, read_event, write_event}) {
      if (event != nullptr) ::CloseHandle(event);
    }
  }

  bool MakeEvents() {
    wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    read_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    write_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return wake != nullptr && read_event != nullptr && write_event != nullptr;
  }

  // Starts an overlapped read or write of `size` bytes at `data` on `op`;
  // false when it failed at once.
  bool Start(bool reading, char* data, size_t size, OVERLAPPED& op, HANDLE event) {
    op = OVERLAPPED{};
    op.hEvent = WithoutPort(event);
    ::ResetEvent(event);
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (socket) {
      WSABUF piece{static_cast<ULONG>(ask), data};
      DWORD flags = 0;
      const int rc = reading ? ::WSARecv(reinterpret_cast<SOCKET>(line), &piece, 1, nullptr, &flags, &op, nullptr)
                             : ::WSASend(reinterpret_cast<SOCKET>(line), &piece, 1, nullptr, 0, &op, nullptr);
      return rc == 0 || ::WSAGetLastError() == WSA_IO_PENDING;
    }
    const BOOL ok = reading ? ::ReadFile(line, data, ask, nullptr, &op) : ::WriteFile(line, data, ask, nullptr, &op);
    return ok || ::GetLastError() == ERROR_IO_PENDING;
  }

  // How many bytes the finished operation `op` moved; false when it failed.
  bool Result(OVERLAPPED& op, DWORD& moved) {
    if (socket) {
      DWORD flags = 0;
      return ::WSAGetOverlappedResult(reinterpret_cast<SOCKET>(line), &op, &moved, FALSE, &flags) != FALSE;
    }
    return ::GetOverlappedResult(line, &op, &moved, FALSE) != FALSE;
  }

  HANDLE line = INVALID_HANDLE_VALUE;
  bool socket = false;
  HANDLE wake = nullptr;
  HANDLE read_event = nullptr;
  HANDLE write_event = nullptr;
  OVERLAPPED read_op{};
  bool read_pending = false;
  OVERLAPPED write_op{};
  std::array<char, 4096> buffer{};
};

RawLine::RawLine() : state_(std::make_unique<State>()) {}
RawLine::~RawLine() = default;

bool RawLine::Take(asio::ip::tcp::socket& socket) {
  State& state = *state_;
  WSAPROTOCOL_INFOW info{};
  if (::WSADuplicateSocketW(socket.native_handle(), ::GetCurrentProcessId(), &info) != 0) return false;
  const SOCKET copy = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (copy == INVALID_SOCKET) return false;
  state.line = reinterpret_cast<HANDLE>(copy);
  state.socket = true;
  return state.MakeEvents();
}

bool RawLine::Take(asio::serial_port& port) {
  State& state = *state_;
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), port.native_handle(), ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  state.line = copy;
  state.socket = false;
  return state.MakeEvents();
}

bool RawLine::WriteAll(std::string_view bytes, std::chrono::milliseconds timeout) {
  State& state = *state_;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // The system only reads from the buffer it is given.
    char* data = const_cast<char*>(bytes.data()) + sent;
    if (!state.Start(false, data, bytes.size() - sent, state.write_op, state.write_event)) return false;
    if (::WaitForSingleObject(state.write_event, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      ::CancelIoEx(state.line, &state.write_op);
      ::WaitForSingleObject(state.write_event, INFINITE);
      return false;
    }
    DWORD moved = 0;
    if (!state.Result(state.write_op, moved) || moved == 0) return false;
    sent += moved;
  }
  return true;
}

RawLine::Read RawLine::ReadSome(std::chrono::steady_clock::time_point deadline, std::string_view& bytes) {
  State& state = *state_;
  if (!state.read_pending) {
    if (!state.Start(true, state.buffer.data(), state.buffer.size(), state.read_op, state.read_event)) {
      return Read::kEnded;
    }
    state.read_pending = true;
  }
  // The wake event first: a closing line answers nothing more.
  const HANDLE events[2] = {state.wake, state.read_event};
  switch (::WaitForMultipleObjects(2, events, FALSE, MillisecondsUntil(deadline))) {
    case WAIT_OBJECT_0: return Read::kNothing;
    case WAIT_OBJECT_0 + 1: break;
    case WAIT_TIMEOUT: return Read::kDeadline;
    default: return Read::kFailed;
  }
  state.read_pending = false;
  DWORD moved = 0;
  if (!state.Result(state.read_op, moved)) return Read::kEnded;
  if (moved == 0) {
    // A socket reads nothing once the peer has closed it; a serial line,
    // which has no end, may come back empty and is simply read again.
    return state.socket ? Read::kEnded : Read::kNothing;
  }
  bytes = std::string_view(state.buffer.data(), moved);
  return Read::kData;
}

void RawLine::Wake() {
  if (state_->wake != nullptr) ::SetEvent(state_->wake);
}

}  // namespace platform
