// The one connection of an open device: a TCP socket or a serial line that
// has passed the handshake. It has no thread of its own: a start writes its
// request frame from the caller's thread, and a wait reads the line itself
// until its answer has come, handing every answer read to the request that
// waits for its id (when several threads wait, one reads for all). So a
// request and its answer cost the system calls of the exchange and no
// thread hand-over. Once the line fails (closed by the peer, a bad frame, a
// write error) every waiting request is failed with a code and every later
// start is refused: nothing hangs past its caller's time-out.
#pragma once

#include <cstdint>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <condition_variable>

#include "RequestState.h"
#include "Settings.h"
#include "platform/RawLine.h"
#include "wire/ByteStream.h"
#include "wire/Frame.h"

namespace posnet {

// What to connect to: a TCP host and port, or a serial line.
struct Target {
  bool serial = false;
  std::string host;
  uint16_t port = 0;
  SerialSettings line;
};

class Link : public std::enable_shared_from_this<Link> {
 public:
  // Connects and performs the handshake within `timeout`; on failure gives
  // null and sets `status` to the library code.
  static std::shared_ptr<Link> Open(const Target& target, std::chrono::milliseconds timeout, uint32_t& status);

  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link();

  // Sends the request; 0 when it went out. On a failed line or a request too
  // long for a frame, completes `request` with the code and returns it.
  uint32_t Start(const std::shared_ptr<RequestState>& request, const wire::Request& body);

  // Reads the line until `request` is done or the deadline passed; true when
  // done.
  bool Await(RequestState& request, std::chrono::steady_clock::time_point deadline);
  // Takes in what has arrived, without waiting (unless another thread reads).
  void Poll();

  // Fails what waits as lost, wakes a thread blocked reading, and refuses
  // every later start. The line's handle goes with the object.
  void Close();

 private:
  Link();

  // Sends Hello and waits for the acknowledgement; on a serial line the
  // answers of an earlier session are passed over.
  uint32_t Handshake(asio::io_context& io, wire::ByteStream& stream, std::chrono::steady_clock::time_point deadline,
                     bool skip_stale_answers);
  // One wait and read; false when the deadline passed with nothing to read.
  bool ReadOnce(std::chrono::steady_clock::time_point deadline);
  void OnFrames(std::vector<wire::Frame>& frames);
  void OnAnswer(const std::string& payload);
  // Ends the line: every waiting request gets `status`.
  void Fail(uint32_t status, const char* why);

  // A write that the register does not take for this long fails the line.
  static constexpr std::chrono::milliseconds kWriteTimeout{10000};

  platform::RawLine line_;
  std::string model_;

  // Touched only by the thread that holds the reader's role (reading_).
  wire::FrameDecoder decoder_;

  std::mutex write_mutex_;      // one frame at a time; Close waits for it
  std::mutex mutex_;            // guards the fields below
  std::condition_variable cv_;  // the reader's pass ended, or the line failed
  bool reading_ = false;
  bool failed_ = false;
  bool closed_ = false;
  uint32_t next_id_ = 0;
  std::map<uint32_t, std::shared_ptr<RequestState>> waiting_;
};

}  // namespace posnet
