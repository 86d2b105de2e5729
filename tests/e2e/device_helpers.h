// Helpers of the device library tests: a device opened over TCP and closed
// when the test ends, one request run the way the tool runs it (start, wait,
// status), and a scripted peer on 127.0.0.1 that plays a register, or
// something that is not one, byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "hlapi.h"
#include "posnet.h"
#include "wire/Frame.h"
#include "wire/Message.h"

namespace varkel::testkit {

// Long enough for a loaded machine, short enough that a hang fails fast.
constexpr uint32_t kWaitMs = 5000;

class TcpDevice {
 public:
  explicit TcpDevice(int port, const std::string& host = "127.0.0.1");
  TcpDevice(const TcpDevice&) = delete;
  TcpDevice& operator=(const TcpDevice&) = delete;
  ~TcpDevice();

  void* handle() const { return handle_; }
  uint32_t open_error() const { return open_error_; }

 private:
  void* handle_ = nullptr;
  uint32_t open_error_ = 0;
};

struct Outcome {
  uint32_t start = 0;
  uint32_t wait = 0;
  uint32_t status = 0;
  void* request = nullptr;
};

// Starts with a null request variable, waits `wait_ms`, reads the status.
Outcome RunRequest(const std::function<uint32_t(void**)>& start, uint32_t wait_ms = kWaitMs);

// One accepted connection of a ScriptedPeer, with blocking reads bounded
// by a time-out.
class PeerConnection {
 public:
  explicit PeerConnection(int fd) : fd_(fd) {}
  // The next frame; nullopt when the client closed or nothing came in time.
  std::optional<wire::Frame> ReadFrame();
  // The next request; fails the test when the next frame is not one.
  wire::RequestMessage ReadRequest();
  void Send(const std::string& bytes);
  void SendFrame(wire::FrameKind kind, const std::string& payload) { Send(wire::EncodeFrame(kind, payload)); }
  // Answers the handshake as a register would.
  void AcceptHello();
  void Answer(const wire::AnswerMessage& answer);
  // Blocks until the client closes (or the time-out passes).
  void WaitForClose();

 private:
  int fd_;
  wire::FrameDecoder decoder_;
  std::vector<wire::Frame> ready_;
};

// Listens on 127.0.0.1 at a port the system picks, accepts one connection
// and runs `script` on it in a thread of its own.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<void(PeerConnection&)> script);
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;
  ~ScriptedPeer();

  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int UnusedPort();

}  // namespace varkel::testkit
