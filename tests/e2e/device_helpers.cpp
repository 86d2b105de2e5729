/*
 * Drives the device library from the client side and plays the far end of its connection over
 * loopback sockets. A ScriptedPeer listens before its thread starts; the thread accepts one
 * connection, runs the script on it and closes it when the script returns. Received bytes pass
 * through a frame decoder into a queue, from which ReadFrame serves the request, handshake and
 * close helpers. Problems on the peer's side become test failures, and a silent client is bounded
 * by a poll time-out.
 */
#include "device_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varkel::testkit {
namespace {

// Longer than the default kWaitMs of 5000, so a request's own wait gives up before the peer does.
constexpr int kPeerTimeoutMs = 8000;

// Binding to port 0 lets the system choose, and getsockname then reads the choice back into
// address. Without listen_too the port is only reserved.
int ListenOnLoopback(int& port, bool listen_too) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listen_too && listen(fd, 4) != 0) || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ADD_FAILURE() << "cannot set up a socket on 127.0.0.1";
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, kPeerTimeoutMs) == 1;
}

}  // namespace

TcpDevice::TcpDevice(int port, const std::string& host) {
  void* created = POS_CreateDeviceHandle(POS_CONNECTION_TCP);
  POS_SetDebugLevel(created, -2);
  POS_SetDeviceParam(created, POS_PARAM_HOST, host.c_str());
  POS_SetDeviceParam(created, POS_PARAM_TCP_PORT, std::to_string(port).c_str());
  handle_ = POS_OpenDevice(created);
  open_error_ = POS_GetError(handle_);
}

TcpDevice::~TcpDevice() { POS_CloseDevice(handle_); }

// The status is read whatever start and wait returned, so tests can check all three for a failed
// or timed-out request.
Outcome RunRequest(const std::function<uint32_t(void**)>& start, uint32_t wait_ms) {
  Outcome o;
  o.start = start(&o.request);
  o.wait = POS_WaitForRequestCompleted(o.request, wait_ms);
  o.status = POS_GetRequestStatus(o.request);
  return o;
}

std::optional<wire::Frame> PeerConnection::ReadFrame() {
  // One recv may bring part of a frame or several; the decoder keeps the part, and ready_ keeps
  // the extra frames for later calls.
  while (ready_.empty()) {
    char buffer[4096];
    if (!Readable(fd_)) return std::nullopt;
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    if (decoder_.Feed(buffer, static_cast<size_t>(got), ready_) != wire::FrameError::kNone) {
      ADD_FAILURE() << "the library sent a bad frame";
      return std::nullopt;
    }
  }
  wire::Frame frame = std::move(ready_.front());
  ready_.erase(ready_.begin());
  return frame;
}

// After a failure the script still goes on, with whatever the request holds by then.
wire::RequestMessage PeerConnection::ReadRequest() {
  wire::RequestMessage request;
  std::optional<wire::Frame> frame = ReadFrame();
  if (!frame || frame->kind != wire::FrameKind::kRequest ||
      wire::DecodeRequest(frame->payload, request) != wire::DecodeError::kNone) {
    ADD_FAILURE() << "expected a request frame";
  }
  return request;
}

void PeerConnection::Send(const std::string& bytes) {
  if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "peer could not send";
  }
}

void PeerConnection::AcceptHello() {
  std::optional<wire::Frame> hello = ReadFrame();
  ASSERT_TRUE(hello && hello->kind == wire::FrameKind::kHello);
  SendFrame(wire::FrameKind::kHelloAck, *wire::EncodeHelloAck({wire::kProtocolVersion, 0, "Scripted"}));
}

void PeerConnection::Answer(const wire::AnswerMessage& answer) {
  std::optional<std::string> payload = wire::EncodeAnswer(answer);
  ASSERT_TRUE(payload);
  SendFrame(wire::FrameKind::kAnswer, *payload);
}

// Frames that still arrive are read and dropped.
void PeerConnection::WaitForClose() {
  while (ReadFrame()) {
  }
}

ScriptedPeer::ScriptedPeer(std::function<void(PeerConnection&)> script) {
  listener_ = ListenOnLoopback(port_, true);
  thread_ = std::thread([this, script = std::move(script)] {
    if (!Readable(listener_)) return;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    PeerConnection connection(fd);
    script(connection);
    close(fd);
  });
}

ScriptedPeer::~ScriptedPeer() {
  // Joined before the listener is closed, because the thread polls and accepts on it. The join
  // lasts until the script returns.
  thread_.join();
  close(listener_);
}

int UnusedPort() {
  int port = 0;
  close(ListenOnLoopback(port, false));
  return port;
}

}  // namespace varkel::testkit
