#include "Link.h"

#include <termios.h>

#include <functional>

#include "DebugLog.h"
#include "hlapi.h"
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

std::unique_ptr<wire::ByteStream> ConnectTcp(asio::io_context& io, const Target& target, Clock::time_point deadline,
                                         uint32_t& result) {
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
  return std::make_unique<wire::AsioStream<asio::ip::tcp::socket>>(std::move(socket));
}

std::unique_ptr<wire::ByteStream> OpenSerial(asio::io_context& io, const SerialSettings& line, uint32_t& result) {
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
  const auto parity = line.parity == 'E' ? Port::parity::even : line.parity == 'O' ? Port::parity::odd
                                                                                   : Port::parity::none;
  const auto flow = line.flow == 'H' ? Port::flow_control::hardware
                    : line.flow == 'X' ? Port::flow_control::software
                                       : Port::flow_control::none;
  const auto stop = line.stop_bits == 2 ? Port::stop_bits::two : Port::stop_bits::one;
  if (!port.set_option(Port::baud_rate(line.speed), error) &&
      !port.set_option(Port::character_size(line.data_bits), error) &&
      !port.set_option(Port::parity(parity), error) && !port.set_option(Port::stop_bits(stop), error) &&
      !port.set_option(Port::flow_control(flow), error)) {
    // A serial line keeps what an earlier session left unread, such as the
    // late answer to a request that timed out; it must not meet our Hello.
    ::tcflush(port.native_handle(), TCIOFLUSH);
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
  if (frame.kind != wire::FrameKind::kHelloAck || wire::DecodeHelloAck(frame.payload, ack) != wire::DecodeError::kNone) {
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

std::unique_ptr<Link> Link::Open(const Target& target, std::chrono::milliseconds timeout, uint32_t& result) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::unique_ptr<Link> link(new Link());
  link->stream_ = target.serial ? OpenSerial(link->io_, target.line, result)
                                : ConnectTcp(link->io_, target, deadline, result);
  if (link->stream_) result = link->Handshake(deadline, target.serial);
  if (result != status::kOk) {
    link->closed_ = true;
    return nullptr;
  }
  link->ReadMore();
  link->work_.emplace(asio::make_work_guard(link->io_));
  link->thread_ = std::thread([io = &link->io_] { io->run(); });
  return link;
}

uint32_t Link::Handshake(Clock::time_point deadline, bool skip_stale_answers) {
  const std::string hello =
      wire::EncodeFrame(wire::FrameKind::kHello, *wire::EncodeHello({std::string(wire::kProtocolName),
                                                                     wire::kProtocolVersion}));
  bool written = false;
  bool answered = false;
  uint32_t result = status::kNotRegister;
  stream_->WriteAll(asio::buffer(hello), [&](const std::error_code&, size_t) { written = true; });
  std::function<void()> read_step = [&] {
    stream_->ReadSome(asio::buffer(read_buffer_), [&](const std::error_code& error, size_t size) {
      if (error) {  // closed without a word: not a register we can talk to
        answered = true;
        return;
      }
      std::vector<wire::Frame> frames;
      const wire::FrameError fault = decoder_.Feed(read_buffer_.data(), size, frames);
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
  bool in_time = RunUntil(io_, answered, deadline);
  if (in_time && result == status::kOk) in_time = RunUntil(io_, written, deadline);
  if (!in_time) result = status::kConnectTimeout;
  if (result != status::kOk) {
    stream_->Close();
    Drain(io_);
  }
  DebugLog(result == status::kOk ? "handshake done, register " + model_ : "handshake failed");
  return result;
}

uint32_t Link::Start(const std::shared_ptr<RequestState>& request, const wire::Request& body) {
  std::optional<std::string> payload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || closed_) {
      request->Complete(status::kLost);
      return status::kLost;
    }
    if (++next_id_ == 0) ++next_id_;
    payload = wire::EncodeRequest({next_id_, body});
    if (!payload) {
      request->Complete(status::kTooLong);
      return status::kTooLong;
    }
    waiting_[next_id_] = request;
  }
  asio::post(io_, [this, frame = wire::EncodeFrame(wire::FrameKind::kRequest, *payload)]() mutable {
    write_queue_.push_back(std::move(frame));
    std::lock_guard<std::mutex> lock(mutex_);
    if (write_queue_.size() == 1 && !failed_) WriteNext();
  });
  return status::kOk;
}

void Link::WriteNext() {
  stream_->WriteAll(asio::buffer(write_queue_.front()), [this](const std::error_code& error, size_t) {
    if (error) {
      Fail(status::kLost, "write failed");
      return;
    }
    // A failed line keeps its queue: the frames are not sent any more.
    write_queue_.pop_front();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!write_queue_.empty() && !failed_) WriteNext();
  });
}

void Link::ReadMore() {
  stream_->ReadSome(asio::buffer(read_buffer_), [this](const std::error_code& error, size_t size) {
    if (error) {
      Fail(status::kLost, "connection closed");
      return;
    }
    std::vector<wire::Frame> frames;
    const wire::FrameError fault = decoder_.Feed(read_buffer_.data(), size, frames);
    OnFrames(frames);
    if (fault != wire::FrameError::kNone) {
      Fail(status::kBadFrame, wire::FrameErrorName(fault));
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) ReadMore();
  });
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
  DebugLog("answer " + std::to_string(id) + " " + wire::RequestKindName(answer.kind) + " status " +
           std::to_string(answer.status));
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
  stream_->Close();
}

void Link::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  asio::post(io_, [this] { Fail(status::kLost, "closed by the caller"); });
  work_.reset();
  if (thread_.joinable()) thread_.join();
}

}  // namespace posnet
