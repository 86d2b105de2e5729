// One peer of the register: a TCP connection or the pseudo-terminal line. It
// decodes frames as they arrive, holds the handshake and the peer's Register
// (its walk), applies the run's faults and queues the answers, so one slow or
// silent peer never holds up another. A damaged stream is answered with an
// Error frame, then closed (TCP) or, on the line, skipped up to the next
// possible frame start.
#pragma once

#include <array>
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
  std::deque<std::string> out_;
  std::vector<std::shared_ptr<asio::steady_timer>> timers_;
  std::array<char, 4096> buffer_{};
};

}  // namespace emulator
