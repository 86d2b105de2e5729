/*
 * Plays a register that misbehaves in one chosen way, for testing how a client copes. One thread
 * accepts connections and gives each a thread of its own in Serve, which answers the hello and the
 * two Init requests properly and applies behaviour_ to the other requests. These loops look at
 * stop_ between short waits; the destructor sets it, joins the threads and only then closes the
 * descriptors. In the kNeverAccepts mode no thread runs at all, and a full accept queue does the
 * work.
 */
#include "support/HostileRegister.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/PosixSockets.h"
#include "wire/Frame.h"
#include "wire/Message.h"

namespace varkel::testkit {
namespace {

using namespace std::chrono_literals;
using Behaviour = HostileRegister::Behaviour;

// False once the peer has gone or the write failed.
bool SendAll(int fd, std::string_view bytes) {
  // The kernel may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
  // turns a vanished peer into an error return; SIGPIPE would otherwise end the test program.
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Connects to 127.0.0.1:`port` without waiting for the connect to finish.
int ConnectWithoutWaiting(int port) {
  // Non-blocking, because a connect into a full accept queue would hang here. The caller owns the
  // descriptor and must keep it open for as long as the place in the queue is needed.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// A read with number 0 is taken as a step of a walk, one with another number as a single lookup;
// the statistics reads have no such test and count as steps.
bool IsWalkRead(const wire::Request& request) {
  if (const auto* plu = std::get_if<wire::PLURead>(&request)) return plu->plu == 0;
  if (const auto* pack = std::get_if<wire::PackRead>(&request)) return pack->number == 0;
  return std::holds_alternative<wire::PLUStatRead>(request) || std::holds_alternative<wire::PackStatRead>(request);
}

// A well-formed record for a walk read, numbered `number`.
wire::AnswerFields Record(const wire::Request& request, uint16_t number) {
  switch (wire::KindOf(request)) {
    case wire::RequestKind::kPLURead: {
      wire::PLUReadAnswer plu;
      plu.plu = number;
      plu.name = "Towar";
      plu.price = "1.00";
      plu.min_quantity = "0";
      return plu;
    }
    case wire::RequestKind::kPLUStatRead: return wire::PLUStatReadAnswer{number, "1.00", "1", "", ""};
    case wire::RequestKind::kPackRead: return wire::PackReadAnswer{number, "Butelka", "", "0.50", "0", 0};
    default: return wire::PackStatReadAnswer{number, "1", "0", "0.50", "0.00", ""};
  }
}

std::string AnswerFrame(const wire::AnswerMessage& answer) {
  return wire::EncodeFrame(wire::FrameKind::kAnswer, *wire::EncodeAnswer(answer));
}

}  // namespace

HostileRegister::HostileRegister(Behaviour behaviour, uint32_t error_status)
    : behaviour_(behaviour), error_status_(error_status) {
  if (behaviour_ == Behaviour::kNeverAccepts) {
    // With no room left in the accept queue, the system drops every further
    // connection request unanswered, so a connect neither completes nor fails.
    listen_fd_ = ListeningSocket(port_, 0);
    for (int i = 0; i < 4; ++i) backlog_fillers_.push_back(ConnectWithoutWaiting(port_));
    return;
  }
  listen_fd_ = ListeningSocket(port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HostileRegister::~HostileRegister() {
  // The order matters: once the acceptor is joined, threads_ and connections_ no longer grow. The
  // shutdown then wakes a thread blocked in send, and closing after the joins means that no thread
  // can touch a descriptor number the system has reused.
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : threads_) thread.join();
  for (int fd : connections_) ::close(fd);
  for (int fd : backlog_fillers_) ::close(fd);
  ::close(listen_fd_);
}

void HostileRegister::AcceptLoop() {
  while (!stop_) {
    if (!Readable(listen_fd_, 50ms)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HostileRegister::Serve(int fd) {
  wire::FrameDecoder decoder;
  uint32_t next_record = 0;
  char buffer[4096];
  while (!stop_) {
    if (!Readable(fd, 50ms)) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    std::vector<wire::Frame> frames;
    if (decoder.Feed(buffer, static_cast<size_t>(n), frames) != wire::FrameError::kNone) return;
    for (const wire::Frame& frame : frames) {
      if (frame.kind == wire::FrameKind::kHello) {
        SendAll(fd, wire::EncodeFrame(wire::FrameKind::kHelloAck,
                                      *wire::EncodeHelloAck({wire::kProtocolVersion, 0, "Hostile"})));
        continue;
      }
      wire::RequestMessage request;
      if (frame.kind != wire::FrameKind::kRequest ||
          wire::DecodeRequest(frame.payload, request) != wire::DecodeError::kNone) {
        return;
      }
      wire::AnswerMessage answer{request.id, wire::KindOf(request.body), 0, std::nullopt};
      // The Init requests get status 0 in every mode that serves connections, so a client goes on
      // to the reads, where the chosen behaviour begins.
      if (answer.kind == wire::RequestKind::kCntxPLUInit || answer.kind == wire::RequestKind::kCntxPackInit) {
        if (!SendAll(fd, AnswerFrame(answer))) return;
        continue;
      }
      // Every answer that follows would be taken for an error by the tool.
      answer.status = 1234;
      switch (behaviour_) {
        case Behaviour::kGarbage:
          if (!SendAll(fd, "HTTP/1.0 200 OK\r\n\r\nnothing of a register")) return;
          break;
        // The request is dropped but the connection stays open, so the client's wait ends only by
        // its own time-out.
        case Behaviour::kSilent: break;
        case Behaviour::kCloseMidAnswer: {
          const std::string whole = AnswerFrame(answer);
          SendAll(fd, std::string_view(whole).substr(0, whole.size() / 2));
          return;
        }
        case Behaviour::kDrip:
          // One byte every 300 ms: a 20-byte frame takes about 6 s, though a limit on the gap
          // between two bytes may never run out.
          for (char byte : AnswerFrame(answer)) {
            if (stop_ || !SendAll(fd, std::string_view(&byte, 1))) return;
            std::this_thread::sleep_for(300ms);
          }
          break;
        case Behaviour::kHugeFrame: {
          if (!SendAll(fd, std::string("VK\x01\x04\xF0\xFF\xFF\xFF", 8))) return;
          // Filler for as long as anybody reads it: a library that kept
          // what the header announced would grow by all of it.
          const std::string filler(64 * 1024, 'x');
          // Up to 1024 pieces of 64 KiB, 64 MiB in all.
          for (int i = 0; i < 1024 && !stop_; ++i) {
            if (!SendAll(fd, filler)) return;
          }
          return;
        }
        case Behaviour::kErrorFrame:
          SendAll(fd, wire::EncodeFrame(wire::FrameKind::kError, *wire::EncodeErrorMessage({error_status_})));
          return;
        case Behaviour::kRepeatingWalk:
        case Behaviour::kEndlessWalk:
          if (IsWalkRead(request.body)) {
            answer.status = 0;
            // The repeating walk numbers its records 1, 2, 3, 1, 2 and so on. The endless one
            // counts 0, 1, 2 up to 65535, where the cast to 16 bits starts again at 0. The count
            // is kept per connection.
            const uint32_t number = behaviour_ == Behaviour::kRepeatingWalk ? next_record % 3 + 1 : next_record;
            answer.fields = Record(request.body, static_cast<uint16_t>(number));
            ++next_record;
          }
          if (!SendAll(fd, AnswerFrame(answer))) return;
          break;
        // Not reached, since the constructor starts no thread in this mode.
        case Behaviour::kNeverAccepts: return;
      }
    }
  }
}

}  // namespace varkel::testkit
