// A device's connected line (a TCP socket or a serial port) once Asio has
// opened it and the handshake is done: the callers' own threads write and
// read it with plain system calls, so a request and its answer cost the
// calls of the exchange and no thread hand-over.
//
// It keeps a handle of its own, so the Asio object it came from may be
// closed. One thread at a time may read and one at a time may write, both
// at once; Wake may be called from any thread and makes a reader come back
// at once, now and ever after.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/serial_port.hpp>

#include <chrono>
#include <memory>
#include <string_view>

namespace platform {

class RawLine {
 public:
  RawLine();
  ~RawLine();
  RawLine(const RawLine&) = delete;
  RawLine& operator=(const RawLine&) = delete;

  // Takes a handle of its own to the line; false when the system refuses
  // one.
  bool Take(asio::ip::tcp::socket& socket);
  bool Take(asio::serial_port& port);

  // Sends all of `bytes`; false when the line fails or takes nothing for
  // `timeout`.
  bool WriteAll(std::string_view bytes, std::chrono::milliseconds timeout);

  enum class Read {
    kData,      // `bytes` views what came, valid until the next ReadSome
    kNothing,   // nothing yet (woken, or interrupted): ask again
    kDeadline,  // the deadline passed with nothing to read
    kEnded,     // the peer closed the line, or reading it failed
    kFailed,    // waiting for the line failed
  };
  Read ReadSome(std::chrono::steady_clock::time_point deadline, std::string_view& bytes);

  void Wake();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
