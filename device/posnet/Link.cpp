#include "Link.h"

#include <functional>

#include "DebugLog.h"
#include "hlapi.h"
#include "platform/SerialLine.h"
#include "wire/LibraryStatus.h"
#include "wire/Message.h"

namespace posnet {

namespace status = wire::status;
using Clock = std::chrono::steady_clock;

namespace {

// Runs handlers until `done` is set; false when the deadline came first (or
// nothing was left to run).
bool RunUntil(asio::io_context& io, const bool& done, Clock::time_point deadline) {
  io.restart();
  while (!done) {
    if (io.run_one_until(deadline) == 0 && !done) return false;
  }
  return true;
}

// Runs what is left (handlers of cancelled operations), so that none of
// them outlives the locals it refers to.
void Drain(asio::io_context& io) {
  io.restart();
  io.run();
}

uint32_t ConnectCode(const std::error_code& error) {
  return error == asio::error::timed_out ? status::kConnectTimeout : status::kRefused;
}

// Both openers give the line to `line` as well, for the time after the
// handshake.
std::unique_ptr<wire::ByteStream> ConnectTcp(asio::io_context& io, const Target& target, Clock::time_point deadline,
                                             uint32_t& result, platform::RawLine& line) {
  if (target.host.empty()) {
    result = status::kNoHost;
    return nullptr;
  }
  asio::ip::tcp::resolver resolver(io);
  asio::ip::tcp::socket socket(io);
  bool done = false;
  resolver.async_resolve(target.host, std::to_string(target.port),
                         [&](const std::error_code& error, const asio::ip::tcp::resolver::results_type& endpoints) {
                           if (error) {
                             result = status::kNoHost;
                             done = true;
                             return;
                           }
                           asio::async_connect(socket, endpoints,
                                               [&](const std::error_code& connect_error, const auto&) {
                                                 result = connect_error ? ConnectCode(connect_error) : status::kOk;
                                                 done = true;
                                               });
                         });
  if (!RunUntil(io, done, deadline)) {
    resolver.cancel();
    std::error_code ignored;
    socket.close(ignored);
    Drain(io);
    result = status::kConnectTimeout;
  }
  if (result != status::kOk) return nullptr;
  // A request is one small write: it must not wait for the acknowledgement
  // of the previous one.
  std::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  if (!line.Take(socket)) {
    result = status::kInternal;
    return nullptr;
  }
  return std::make_unique<wire::AsioStream<asio::ip::tcp::socket>>(std::move(socket));
}

std::unique_ptr<wire::ByteStream> OpenSerial(asio::io_context& io, const SerialSettings& line, uint32_t& result,
                                             platform::RawLine& raw) {
  using Port = asio::serial_port;
  const std::string path = SerialDevicePath(line.port);
  Port port(io);
  std::error_code error;
  port.open(path, error);
  if (error) {
    DebugLog("open " + path + ": " + error.message());
    result = status::kNoSerial;
    return nullptr;
  }
  const auto parity = line.parity == 'E'   ? Port::parity::even
                      : line.parity == 'O' ? Port::parity::odd
                                           : Port::parity::none;
  const auto flow = line.flow == 'H'   ? Port::flow_control::hardware
                    : line.flow == 'X' ? Port::flow_control::software
                                       : Port::flow_control::none;
  const auto stop = line.stop_bits == 2 ? Port::stop_bits::two : Port::stop_bits::one;
  if (!port.set_option(Port::baud_rate(line.speed), error) &&
      !port.set_option(Port::character_size(line.data_bits), error) && !port.set_option(Port::parity(parity), error) &&
      !port.set_option(Port::stop_bits(stop), error) && !port.set_option(Port::flow_control(flow), error)) {
    // A serial line keeps what an earlier session left unread, such as the
    // late answer to a request that timed out; it must not meet our Hello.
    platform::DiscardSerialBuffers(port);
    if (!raw.Take(port)) {
      result = status::kInternal;
      return nullptr;
    }
    result = status::kOk;
    return std::make_unique<wire::AsioStream<Port>>(std::move(port));
  }
  DebugLog("settings of " + path + ": " + error.message());
  result = status::kSerialSettingsRefused;
  return nullptr;
}

// The outcome of the register's first frame.
uint32_t CheckHelloAck(const wire::Frame& frame, std::string& model) {
  wire::HelloAck ack;
  if (frame.kind != wire::FrameKind::kHelloAck ||
      wire::DecodeHelloAck(frame.payload, ack) != wire::DecodeError::kNone) {
    return status::kNotRegister;
  }
  if (ack.version != wire::kProtocolVersion) return status::kVersion;
  if (ack.status != status::kOk) return status::kHandshakeRefused;
  model = ack.model;
  return status::kOk;
}

// An Error frame tells why the register ends the connection, so the status
// it carries fails every waiting request. One that a caller would take for
// success or for the end of a walk (some are judged by their low 16 bits
// alone) would turn the failure into a result: such a frame breaks the
// protocol, and the requests fail with a code of ours instead.
bool ReadsAsFailure(uint32_t code) {
  const uint32_t low = code & 0xFFFFu;
  return low != status::kOk && low != HLAPI_END_903 && low != HLAPI_END_975;
}

}  // namespace

Link::Link() = default;

Link::~Link() { Close(); }

std::shared_ptr<Link> Link::Open(const Target& target, std::chrono::milliseconds timeout, uint32_t& result) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::shared_ptr<Link> link(new Link());
  // Connect and handshake run on asio, bounded by the deadline; the line is
  // then driven by the callers' own threads (see Await).
  asio::io_context io;
  std::unique_ptr<wire::ByteStream> stream = target.serial ? OpenSerial(io, target.line, result, link->line_)
                                                           : ConnectTcp(io, target, deadline, result, link->line_);
  if (stream) result = link->Handshake(io, *stream, deadline, target.serial);
  if (stream) {
    stream->Close();
    Drain(io);
  }
  if (result != status::kOk) {
    link->closed_ = true;
    return nullptr;
  }
  return link;
}

uint32_t Link::Handshake(asio::io_context& io, wire::ByteStream& stream, Clock::time_point deadline,
                         bool skip_stale_answers) {
  const std::string hello = wire::EncodeFrame(
      wire::FrameKind::kHello, *wire::EncodeHello({std::string(wire::kProtocolName), wire::kProtocolVersion}));
  bool written = false;
  bool answered = false;
  uint32_t result = status::kNotRegister;
  std::array<char, 4096> buffer{};
  stream.WriteAll(asio::buffer(hello), [&](const std::error_code&, size_t) { written = true; });
  std::function<void()> read_step = [&] {
    stream.ReadSome(asio::buffer(buffer), [&](const std::error_code& error, size_t size) {
      if (error) {  // closed without a word: not a register we can talk to
        answered = true;
        return;
      }
      std::vector<wire::Frame> frames;
      const wire::FrameError fault = decoder_.Feed(buffer.data(), size, frames);
      // Answers of an earlier session may still be on their way down a
      // serial line when we open it again: they are not the register's
      // reply to this Hello.
      if (skip_stale_answers) {
        std::erase_if(frames, [](const wire::Frame& frame) { return frame.kind == wire::FrameKind::kAnswer; });
      }
      if (!frames.empty() || fault != wire::FrameError::kNone) {
        answered = true;
        if (fault == wire::FrameError::kBadVersion) result = status::kVersion;
        // Nothing may follow the acknowledgement before the first request.
        if (frames.size() == 1 && fault == wire::FrameError::kNone) result = CheckHelloAck(frames[0], model_);
        return;
      }
      read_step();
    });
  };
  read_step();
  bool in_time = RunUntil(io, answered, deadline);
  if (in_time && result == status::kOk) in_time = RunUntil(io, written, deadline);
  if (!in_time) result = status::kConnectTimeout;
  DebugLog(result == status::kOk ? "handshake done, register " + model_ : "handshake failed");
  return result;
}

uint32_t Link::Start(const std::shared_ptr<RequestState>& request, const wire::Request& body) {
  // One frame at a time goes out, whole; Close waits for it.
  std::lock_guard<std::mutex> write_lock(write_mutex_);
  std::optional<std::string> payload;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || closed_) {
      request->Complete(status::kLost);
      return status::kLost;
    }
    if (++next_id_ == 0) ++next_id_;
    id = next_id_;
    payload = wire::EncodeRequest({id, body});
    if (!payload) {
      request->Complete(status::kTooLong);
      return status::kTooLong;
    }
    waiting_[id] = request;
  }
  request->SetLink(weak_from_this());
  if (!line_.WriteAll(wire::EncodeFrame(wire::FrameKind::kRequest, *payload), kWriteTimeout)) {
    Fail(status::kLost, "write failed");
  }
  return status::kOk;
}

bool Link::Await(RequestState& request, Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (request.Done()) return true;
    if (reading_ || failed_ || closed_) {
      // Another thread reads for everyone (or the line is ending): its
      // pass, or the failure, wakes us.
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return request.Done();
      continue;
    }
    reading_ = true;
    lock.unlock();
    const bool in_time = ReadOnce(deadline);
    lock.lock();
    reading_ = false;
    cv_.notify_all();
    if (!in_time) return request.Done();
  }
}

void Link::Poll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reading_ || failed_ || closed_) return;
    reading_ = true;
  }
  ReadOnce(Clock::now());
  std::lock_guard<std::mutex> lock(mutex_);
  reading_ = false;
  cv_.notify_all();
}

bool Link::ReadOnce(Clock::time_point deadline) {
  std::string_view bytes;
  switch (line_.ReadSome(deadline, bytes)) {
    case platform::RawLine::Read::kDeadline: return false;
    case platform::RawLine::Read::kNothing:  // woken by Close, which fails what waits
      return true;
    case platform::RawLine::Read::kFailed: Fail(status::kLost, "waiting for the line failed"); return true;
    case platform::RawLine::Read::kEnded: Fail(status::kLost, "connection closed"); return true;
    case platform::RawLine::Read::kData: break;
  }
  std::vector<wire::Frame> frames;
  const wire::FrameError fault = decoder_.Feed(bytes.data(), bytes.size(), frames);
  OnFrames(frames);
  if (fault != wire::FrameError::kNone) Fail(status::kBadFrame, wire::FrameErrorName(fault));
  return true;
}

void Link::OnFrames(std::vector<wire::Frame>& frames) {
  for (const wire::Frame& frame : frames) {
    if (frame.kind == wire::FrameKind::kAnswer) {
      OnAnswer(frame.payload);
      continue;
    }
    wire::ErrorMessage message;
    if (frame.kind == wire::FrameKind::kError &&
        wire::DecodeErrorMessage(frame.payload, message) == wire::DecodeError::kNone) {
      if (ReadsAsFailure(message.status)) {
        Fail(message.status, "the register ended the connection");
      } else {
        DebugLog("Error frame with status " + std::to_string(message.status));
        Fail(status::kProtocol, "Error frame with a status that is no failure");
      }
    } else {
      Fail(status::kBadFrame, "unexpected frame");
    }
    return;
  }
}

void Link::OnAnswer(const std::string& payload) {
  const std::optional<uint32_t> peeked = wire::PeekId(payload);
  if (!peeked) {
    Fail(status::kBadFrame, "answer without a request id");
    return;
  }
  const uint32_t id = *peeked;
  std::shared_ptr<RequestState> request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiting_.find(id);
    if (it == waiting_.end()) {
      DebugLog("answer " + std::to_string(id) + " matches no waiting request; ignored");
      return;
    }
    request = std::move(it->second);
    waiting_.erase(it);
  }
  wire::AnswerMessage answer;
  if (wire::DecodeAnswer(payload, answer) != wire::DecodeError::kNone || answer.kind != request->Kind()) {
    DebugLog("answer " + std::to_string(id) + " does not fit its request");
    request->Complete(status::kBadAnswer);
    return;
  }
  if (DebugLogEnabled()) {
    DebugLog("answer " + std::to_string(id) + " " + wire::RequestKindName(answer.kind) + " status " +
             std::to_string(answer.status));
  }
  request->Complete(answer.status, std::move(answer.fields));
}

void Link::Fail(uint32_t code, const char* why) {
  std::map<uint32_t, std::shared_ptr<RequestState>> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    failed_ = true;
    waiting.swap(waiting_);
  }
  DebugLog(std::string("line ended: ") + why + ", status " + std::to_string(code));
  for (auto& [id, request] : waiting) request->Complete(code);
  std::lock_guard<std::mutex> lock(mutex_);
  cv_.notify_all();
}

void Link::Close() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // A reader blocked on the line comes back at once; no new one starts.
    line_.Wake();
    cv_.wait(lock, [this] { return !reading_; });
  }
  std::lock_guard<std::mutex> write_lock(write_mutex_);
  Fail(status::kLost, "closed by the caller");
}

}  // namespace posnet
