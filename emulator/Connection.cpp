/*
 * Drives one peer through asynchronous reads and writes. Bytes are decoded into frames, each frame
 * is answered by the handshake or by the peer's Register, and answers pass through Deliver, which
 * applies faults, into a queue written one frame at a time. Handlers hold a shared pointer to the
 * connection, so it lives until its pending operations have returned, and they check `closed_`
 * because they may run after Close. `ending_` means that no more input is handled and the
 * connection closes once its output is out.
 */
#include "emulator/Connection.h"

#include <cstring>

#include "emulator/Server.h"
#include "wire/Message.h"
#include "wire/RegisterStatus.h"

namespace emulator {
namespace {

// Reading pauses at 64 waiting frames and resumes below half of that, at 31.
constexpr std::size_t kMaxQueuedFrames = 64;

std::string Describe(const wire::Frame& frame) {
  return "frame of kind " + std::to_string(static_cast<int>(frame.kind));
}

std::string FaultNote(const std::optional<Fault>& fault) {
  if (!fault) return "";
  switch (fault->kind) {
    case Fault::Kind::kDelay: return " (fault: delay " + std::to_string(fault->value) + " ms)";
    case Fault::Kind::kStatus: return " (fault: status)";
    case Fault::Kind::kRefuse: return " (fault: refuse)";
    case Fault::Kind::kDrop: return " (fault: drop)";
    case Fault::Kind::kCorrupt: return " (fault: corrupt)";
  }
  return "";
}

}  // namespace

Connection::Connection(Server& server, std::unique_ptr<wire::ByteStream> stream, int id, bool line)
    : server_(server), stream_(std::move(stream)), id_(id), line_(line), idle_(server.io_) {
  register_.emplace(server_.store_);
}

void Connection::Log(const std::string& what) const { server_.Log("[" + std::to_string(id_) + "] " + what); }

// Separate from the constructor because the handlers need shared_from_this, which works only once
// a shared pointer owns the object.
void Connection::Start() {
  Log("open");
  // The pseudo-terminal is the register's own line, not a peer's connection.
  if (!line_ && server_.options_.idle_timeout_s > 0) WatchIdle();
  ReadMore();
}

// The timer is not moved on each read; when it fires, the time of the last bytes decides. With a
// limit of 30 s and bytes at 20 s, it fires at 30, finds a gap of 10 and waits again until 50.
void Connection::WatchIdle() {
  const auto limit = std::chrono::seconds(server_.options_.idle_timeout_s);
  idle_.expires_at(last_heard_ + limit);
  idle_.async_wait([self = shared_from_this(), limit](const asio::error_code& error) {
    if (error || self->closed_) return;
    if (std::chrono::steady_clock::now() - self->last_heard_ < limit) return self->WatchIdle();
    self->Log("idle for " + std::to_string(limit.count()) + " s");
    self->Close();
  });
}

void Connection::Close() {
  if (closed_) return;
  // Set first, so handlers that the cancellations below still bring to run find it and do nothing.
  closed_ = true;
  for (auto& timer : timers_) timer->cancel();
  timers_.clear();
  idle_.cancel();
  stream_->Close();
  Log("closed");
}

// One read is pending at a time, since all reads share `buffer_`. The bytes are used up by OnBytes
// before the next read starts.
void Connection::ReadMore() {
  stream_->ReadSome(asio::buffer(buffer_),
                    [self = shared_from_this()](const asio::error_code& error, std::size_t size) {
                      if (self->closed_) return;
                      if (error) {
                        self->Close();
                        return;
                      }
                      self->last_heard_ = std::chrono::steady_clock::now();
                      self->OnBytes(self->buffer_.data(), size);
                      if (self->closed_ || self->ending_) return;
                      // A peer that sends without reading its answers is not read from until
                      // they have gone out, so what is queued for it stays bounded.
                      if (self->out_.size() >= kMaxQueuedFrames) {
                        self->paused_ = true;
                      } else {
                        self->ReadMore();
                      }
                    });
}

void Connection::OnBytes(const char* data, std::size_t size) {
  if (resync_) {
    // After a damaged frame on the line, the next frame can only start
    // with the magic's first byte.
    const void* start = std::memchr(data, wire::kMagic0, size);
    if (!start) return;
    size -= static_cast<std::size_t>(static_cast<const char*>(start) - data);
    data = static_cast<const char*>(start);
    resync_ = false;
  }
  std::vector<wire::Frame> frames;
  // The decoder can return whole frames together with an error. They came before the damage, so
  // they are answered first and the error afterwards.
  const wire::FrameError error = decoder_.Feed(data, size, frames);
  for (const auto& frame : frames) {
    // Handling a frame may close the connection, end it or start a resynchronisation; the rest of
    // the batch is then dropped.
    if (closed_ || ending_ || resync_) return;
    OnFrame(frame);
  }
  if (error != wire::FrameError::kNone && !closed_ && !ending_ && !resync_) {
    Refuse(wire::reg::kBadFrame, std::string("damaged frame: ") + wire::FrameErrorName(error));
  }
}

void Connection::OnFrame(const wire::Frame& frame) {
  switch (frame.kind) {
    case wire::FrameKind::kHello: OnHello(frame); return;
    case wire::FrameKind::kRequest:
      if (!greeted_) return Refuse(wire::reg::kBadRequest, "request before the handshake");
      OnRequest(frame);
      return;
    default: Refuse(wire::reg::kBadRequest, "unexpected " + Describe(frame));
  }
}

void Connection::OnHello(const wire::Frame& frame) {
  wire::Hello hello;
  // A Hello refused here does not reach the fault plan, so it does not count as an occurrence.
  if (wire::DecodeHello(frame.payload, hello) != wire::DecodeError::kNone || hello.name != wire::kProtocolName) {
    return Refuse(wire::reg::kBadRequest, "not a Hello of this protocol");
  }
  const auto fault = server_.faults_.Next("Hello");
  wire::HelloAck ack{wire::kProtocolVersion, 0, server_.options_.model};
  // Only older versions are refused. A newer peer is accepted and learns this side's version from
  // the answer.
  if (hello.version < wire::kProtocolVersion) ack.status = wire::reg::kHandshakeRefused;
  if (fault && fault->kind == Fault::Kind::kDrop) return Drop("Hello");
  if (fault && fault->kind == Fault::Kind::kRefuse) ack.status = wire::reg::kHandshakeRefused;
  // A status fault overrides the version check.
  if (fault && fault->kind == Fault::Kind::kStatus) ack.status = fault->value;
  Log("Hello version " + std::to_string(hello.version) + " -> status " + std::to_string(ack.status) + FaultNote(fault));
  Deliver(wire::EncodeFrame(wire::FrameKind::kHelloAck, *wire::EncodeHelloAck(ack)), fault);
  if (ack.status != 0) {
    // A refused peer gets nothing more on this connection.
    if (!line_) ending_ = true;
    // Closes at once if nothing is waiting. Otherwise the end of the last write does it, which
    // lets the refusal go out first, even when delayed.
    EndIfIdle();
    return;
  }
  greeted_ = true;
  register_.emplace(server_.store_);  // a new session starts with no walk open
}

void Connection::OnRequest(const wire::Frame& frame) {
  wire::RequestMessage request;
  const wire::DecodeError error = wire::DecodeRequest(frame.payload, request);
  if (error != wire::DecodeError::kNone) {
    const auto id = wire::PeekId(frame.payload);
    const auto kind = wire::PeekKind(frame.payload);
    if (!id || !kind) return Refuse(wire::reg::kBadRequest, "request of no known kind");
    // The id and kind are readable: refuse this request alone.
    wire::AnswerMessage answer;
    answer.id = *id;
    answer.kind = *kind;
    answer.status = wire::reg::kBadRequest;
    Log(std::string(wire::RequestKindName(answer.kind)) + " id=" + std::to_string(answer.id) + " undecodable (" +
        wire::DecodeErrorName(error) + ")");
    // Goes past the fault plan: an undecodable request is neither counted nor altered by a fault.
    Send(wire::EncodeFrame(wire::FrameKind::kAnswer, *wire::EncodeAnswer(answer)));
    return;
  }
  const std::string name = wire::RequestKindName(wire::KindOf(request.body));
  const auto fault = server_.faults_.Next(name);
  // Dropped before the Register sees the request, so nothing is changed in the store.
  if (fault && fault->kind == Fault::Kind::kDrop) return Drop(name);
  wire::AnswerMessage answer;
  answer.id = request.id;
  answer.kind = wire::KindOf(request.body);
  // A status fault also skips the Register, and the answer has no fields. With a delay or corrupt
  // fault the request is carried out and only its answer suffers.
  if (fault && fault->kind == Fault::Kind::kStatus) {
    answer.status = fault->value;
  } else {
    Reply reply = register_->Handle(request.body);
    answer.status = reply.status;
    answer.fields = std::move(reply.fields);
  }
  // Built only when wanted: this is the path of every request.
  if (server_.options_.log) {
    Log(name + " id=" + std::to_string(request.id) + " -> status " + std::to_string(answer.status) + FaultNote(fault));
  }
  auto payload = wire::EncodeAnswer(answer);
  // An answer that cannot be encoded is replaced by a bare status, which can. The request itself
  // has already been carried out by then.
  if (!payload) {
    answer.status = wire::reg::kBadRequest;
    answer.fields.reset();
    payload = wire::EncodeAnswer(answer);
  }
  Deliver(wire::EncodeFrame(wire::FrameKind::kAnswer, *payload), fault);
}

void Connection::Refuse(std::uint32_t status, const std::string& why) {
  Log(why + " -> Error " + std::to_string(status));
  Send(wire::EncodeFrame(wire::FrameKind::kError, *wire::EncodeErrorMessage(wire::ErrorMessage{status})));
  if (line_) {
    // A new decoder forgets the partial frame, and the peer must send a Hello again before any
    // request.
    decoder_ = wire::FrameDecoder();
    greeted_ = false;
    resync_ = true;
  } else {
    ending_ = true;
    EndIfIdle();
  }
}

// The peer gets no answer, and on TCP, frames still queued are lost too, as Close does not wait
// for them.
void Connection::Drop(const std::string& name) {
  Log(name + " (fault: drop)");
  if (line_) {
    server_.Hangup(*this);
  } else {
    Close();
  }
}

void Connection::Deliver(std::string frame, const std::optional<Fault>& fault) {
  if (fault && fault->kind == Fault::Kind::kCorrupt) frame.back() ^= 0x5A;  // the checksum no longer fits
  if (!fault || fault->kind != Fault::Kind::kDelay) return Send(std::move(frame));
  // Only this frame waits. Answers to later requests go out meanwhile and can overtake it.
  auto timer = std::make_shared<asio::steady_timer>(server_.io_, std::chrono::milliseconds(fault->value));
  // Listed so that Close can cancel it and EndIfIdle can wait for it.
  timers_.push_back(timer);
  timer->async_wait([self = shared_from_this(), timer, frame = std::move(frame)](const asio::error_code& error) {
    // Removed before sending; otherwise EndIfIdle would still find a timer after the write and
    // leave an ending connection open.
    std::erase(self->timers_, timer);
    if (!error && !self->closed_) self->Send(frame);
  });
}

void Connection::Send(std::string frame) {
  if (closed_) return;
  out_.push_back(std::move(frame));
  // With a write under way, its handler picks up the new frame.
  if (!writing_) WriteNext();
}

void Connection::WriteNext() {
  writing_ = true;
  // The buffer points into the front string, so it stays queued until the write is done. Appending
  // to a deque does not move its elements.
  stream_->WriteAll(asio::buffer(out_.front()),
                    [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                      self->writing_ = false;
                      if (self->closed_) return;
                      if (error) return self->Close();
                      self->out_.pop_front();
                      if (self->paused_ && self->out_.size() < kMaxQueuedFrames / 2 && !self->ending_) {
                        self->paused_ = false;
                        self->ReadMore();
                      }
                      if (!self->out_.empty()) return self->WriteNext();
                      self->EndIfIdle();
                    });
}

// Called wherever output may have run out; it does nothing unless the connection is ending.
void Connection::EndIfIdle() {
  if (ending_ && !writing_ && out_.empty() && timers_.empty()) Close();
}

}  // namespace emulator
