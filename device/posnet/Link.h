// The one connection of an open device: a TCP socket or a serial line that
// has passed the handshake, with a background thread that writes queued
// request frames and reads answer frames, handing each answer to the
// request that waits for its id. Once the line fails (closed by the peer, a
// bad frame, a write error) every waiting request is failed with a code and
// every later start is refused: nothing hangs past its caller's time-out.
#pragma once

#include <cstdint>
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "RequestState.h"
#include "Settings.h"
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

class Link {
 public:
  // Connects and performs the handshake within `timeout`; on failure gives
  // null and sets `status` to the library code.
  static std::unique_ptr<Link> Open(const Target& target, std::chrono::milliseconds timeout, uint32_t& status);

  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link();

  // Queues the request; 0 when it went out to the writer. On a failed line
  // or a request too long for a frame, completes `request` with the code
  // and returns it.
  uint32_t Start(const std::shared_ptr<RequestState>& request, const wire::Request& body);

  // Closes the line and joins the thread; waiting requests fail as lost.
  void Close();

  const std::string& Model() const { return model_; }

 private:
  Link();

  // Sends Hello and waits for the acknowledgement; on a serial line the
  // answers of an earlier session are passed over.
  uint32_t Handshake(std::chrono::steady_clock::time_point deadline, bool skip_stale_answers);
  void ReadMore();
  void OnFrames(std::vector<wire::Frame>& frames);
  void OnAnswer(const std::string& payload);
  void WriteNext();
  // Ends the line: every waiting request gets `status`.
  void Fail(uint32_t status, const char* why);

  asio::io_context io_;
  // Keeps the thread running while the link is open, idle or not.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::unique_ptr<wire::ByteStream> stream_;
  std::thread thread_;
  std::string model_;

  // Touched only on the link's thread (or before it starts).
  wire::FrameDecoder decoder_;
  std::array<char, 4096> read_buffer_{};
  std::deque<std::string> write_queue_;

  std::mutex mutex_;  // guards the fields below
  bool failed_ = false;
  bool closed_ = false;
  uint32_t next_id_ = 0;
  std::map<uint32_t, std::shared_ptr<RequestState>> waiting_;
};

}  // namespace posnet
