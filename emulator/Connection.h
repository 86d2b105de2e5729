// One peer of the register: a TCP connection or the pseudo-terminal line. It
// decodes frames as they arrive, holds the handshake and the peer's Register
// (its walk), applies the run's faults and queues the answers, so one slow or
// silent peer never holds up another. A damaged stream is answered with an
// Error frame, then closed (TCP) or, on the line, skipped up to the next
// possible frame start.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Fault.h"
#include "emulator/Register.h"
#include "wire/ByteStream.h"
#include "wire/Frame.h"

namespace emulator {

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `line`: the pseudo-terminal, which has no connection to close.
  Connection(Server& server, std::unique_ptr<wire::ByteStream> stream, int id, bool line);
  void Start();
  // At once, dropping what is not sent yet.
  void Close();

 private:
  void Log(const std::string& what) const;
  void ReadMore();
  // Closes a TCP connection that has sent nothing for the server's idle
  // time-out.
  void WatchIdle();
  void OnBytes(const char* data, std::size_t size);
  void OnFrame(const wire::Frame& frame);
  void OnHello(const wire::Frame& frame);
  void OnRequest(const wire::Frame& frame);

  // Sends the Error frame; a TCP connection then ends, the line starts
  // afresh and waits for the next Hello.
  void Refuse(std::uint32_t status, const std::string& why);
  void Drop(const std::string& name);
  void Deliver(std::string frame, const std::optional<Fault>& fault);
  void Send(std::string frame);
  void WriteNext();

  // Closes an ending connection once its last frame (and any delayed one) is out.
  void EndIfIdle();

  Server& server_;
  std::unique_ptr<wire::ByteStream> stream_;
  const int id_;
  const bool line_;
  wire::FrameDecoder decoder_;
  std::optional<Register> register_;
  bool greeted_ = false;
  bool resync_ = false;
  bool ending_ = false;
  bool closed_ = false;
  bool writing_ = false;
  bool paused_ = false;  // not reading until the queued answers are out
  std::deque<std::string> out_;
  std::vector<std::shared_ptr<asio::steady_timer>> timers_;
  asio::steady_timer idle_;
  std::chrono::steady_clock::time_point last_heard_ = std::chrono::steady_clock::now();
  std::array<char, 4096> buffer_{};
};

}  // namespace emulator
