#include "emulator/Server.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "emulator/Register.h"
#include "wire/ByteStream.h"
#include "wire/Frame.h"
#include "wire/Message.h"
#include "wire/RegisterStatus.h"

namespace emulator {
namespace {

using wire::AsioStream;
using wire::ByteStream;

[[noreturn]] void SystemFailure(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string Describe(const wire::Frame& frame) {
  return "frame of kind " + std::to_string(static_cast<int>(frame.kind));
}

}  // namespace

// One pseudo-terminal: the master is served, the slave stays open here as
// well, so the line never reads as hung up while no program has it open, and
// the link points at the slave. Raw mode keeps the line discipline from
// echoing or translating any byte.
class PtyLine {
 public:
  explicit PtyLine(const std::string& link) : link_(link) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) SystemFailure("posix_openpt");
    std::array<char, 256> name{};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name.data(), name.size()) != 0) {
      Release();
      SystemFailure("pseudo-terminal");
    }
    slave_name_ = name.data();
    slave_ = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (slave_ < 0 || ::tcgetattr(slave_, &settings) != 0) {
      Release();
      SystemFailure("open " + slave_name_);
    }
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_, TCSANOW, &settings);
    try {
      Link();
    } catch (...) {
      Release();
      throw;
    }
  }
  ~PtyLine() {
    // Only our own link goes: another emulator may have taken the path since.
    std::array<char, 256> target{};
    const ssize_t size = ::readlink(link_.c_str(), target.data(), target.size() - 1);
    if (size > 0 && std::string(target.data(), static_cast<std::size_t>(size)) == slave_name_) {
      ::unlink(link_.c_str());
    }
    Release();
  }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // The master descriptor, whose owner closes it from now on.
  int TakeMaster() { return std::exchange(master_, -1); }

 private:
  void Link() {
    struct stat info {};
    if (::lstat(link_.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
      throw std::runtime_error(link_ + " exists and is not a symbolic link");
    }
    // Replace an old link in one step, so a program never finds none.
    const std::string temporary = link_ + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(slave_name_.c_str(), temporary.c_str()) != 0) SystemFailure("symlink " + temporary);
    if (::rename(temporary.c_str(), link_.c_str()) != 0) {
      ::unlink(temporary.c_str());
      SystemFailure("rename to " + link_);
    }
  }
  void Release() {
    if (master_ >= 0) ::close(std::exchange(master_, -1));
    if (slave_ >= 0) ::close(std::exchange(slave_, -1));
  }

  std::string link_;
  std::string slave_name_;
  int master_ = -1;
  int slave_ = -1;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, std::unique_ptr<ByteStream> stream, int id, bool line)
      : server_(server), stream_(std::move(stream)), id_(id), line_(line) {
    register_.emplace(server_.store_);
  }

  void Start() {
    Log("open");
    ReadMore();
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    for (auto& timer : timers_) timer->cancel();
    timers_.clear();
    stream_->Close();
    Log("closed");
  }

  bool Closed() const { return closed_; }

 private:
  void Log(const std::string& what) const { server_.Log("[" + std::to_string(id_) + "] " + what); }

  void ReadMore() {
    stream_->ReadSome(asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& error,
                                                                         std::size_t size) {
      if (self->closed_) return;
      if (error) {
        self->Close();
        return;
      }
      self->OnBytes(self->buffer_.data(), size);
      if (!self->closed_ && !self->ending_) self->ReadMore();
    });
  }

  void OnBytes(const char* data, std::size_t size) {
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
    const wire::FrameError error = decoder_.Feed(data, size, frames);
    for (const auto& frame : frames) {
      if (closed_ || ending_ || resync_) return;
      OnFrame(frame);
    }
    if (error != wire::FrameError::kNone && !closed_ && !ending_ && !resync_) {
      Refuse(wire::reg::kBadFrame, std::string("damaged frame: ") + wire::FrameErrorName(error));
    }
  }

  void OnFrame(const wire::Frame& frame) {
    switch (frame.kind) {
      case wire::FrameKind::kHello:
        OnHello(frame);
        return;
      case wire::FrameKind::kRequest:
        if (!greeted_) return Refuse(wire::reg::kBadRequest, "request before the handshake");
        OnRequest(frame);
        return;
      default:
        Refuse(wire::reg::kBadRequest, "unexpected " + Describe(frame));
    }
  }

  void OnHello(const wire::Frame& frame) {
    wire::Hello hello;
    if (wire::DecodeHello(frame.payload, hello) != wire::DecodeError::kNone || hello.name != wire::kProtocolName) {
      return Refuse(wire::reg::kBadRequest, "not a Hello of this protocol");
    }
    const auto fault = server_.faults_.Next("Hello");
    wire::HelloAck ack{wire::kProtocolVersion, 0, server_.options_.model};
    if (hello.version < wire::kProtocolVersion) ack.status = wire::reg::kHandshakeRefused;
    if (fault && fault->kind == Fault::Kind::kDrop) return Drop("Hello");
    if (fault && fault->kind == Fault::Kind::kRefuse) ack.status = wire::reg::kHandshakeRefused;
    if (fault && fault->kind == Fault::Kind::kStatus) ack.status = fault->value;
    Log("Hello version " + std::to_string(hello.version) + " -> status " + std::to_string(ack.status) +
        FaultNote(fault));
    Deliver(wire::EncodeFrame(wire::FrameKind::kHelloAck, *wire::EncodeHelloAck(ack)), fault);
    if (ack.status != 0) {
      // A refused peer gets nothing more on this connection.
      if (!line_) ending_ = true;
      EndIfIdle();
      return;
    }
    greeted_ = true;
    register_.emplace(server_.store_);  // a new session starts with no walk open
  }

  void OnRequest(const wire::Frame& frame) {
    wire::RequestMessage request;
    const wire::DecodeError error = wire::DecodeRequest(frame.payload, request);
    if (error != wire::DecodeError::kNone) {
      const auto& p = frame.payload;
      const auto kind = p.size() >= 5 ? static_cast<std::uint8_t>(p[4]) : 0;
      if (kind < 1 || kind > 14) return Refuse(wire::reg::kBadRequest, "request of no known kind");
      // The id and kind are readable: refuse this request alone.
      wire::AnswerMessage answer;
      for (int i = 3; i >= 0; --i) answer.id = answer.id << 8 | static_cast<std::uint8_t>(p[i]);
      answer.kind = static_cast<wire::RequestKind>(kind);
      answer.status = wire::reg::kBadRequest;
      Log(std::string(wire::RequestKindName(answer.kind)) + " id=" + std::to_string(answer.id) +
          " undecodable (" + wire::DecodeErrorName(error) + ")");
      Send(wire::EncodeFrame(wire::FrameKind::kAnswer, *wire::EncodeAnswer(answer)));
      return;
    }
    const std::string name = wire::RequestKindName(wire::KindOf(request.body));
    const auto fault = server_.faults_.Next(name);
    if (fault && fault->kind == Fault::Kind::kDrop) return Drop(name);
    wire::AnswerMessage answer;
    answer.id = request.id;
    answer.kind = wire::KindOf(request.body);
    if (fault && fault->kind == Fault::Kind::kStatus) {
      answer.status = fault->value;
    } else {
      Reply reply = register_->Handle(request.body);
      answer.status = reply.status;
      answer.fields = std::move(reply.fields);
    }
    Log(name + " id=" + std::to_string(request.id) + " -> status " + std::to_string(answer.status) +
        FaultNote(fault));
    auto payload = wire::EncodeAnswer(answer);
    if (!payload) {
      answer.status = wire::reg::kBadRequest;
      answer.fields.reset();
      payload = wire::EncodeAnswer(answer);
    }
    Deliver(wire::EncodeFrame(wire::FrameKind::kAnswer, *payload), fault);
  }

  static std::string FaultNote(const std::optional<Fault>& fault) {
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

  // Sends the Error frame; a TCP connection then ends, the line starts
  // afresh and waits for the next Hello.
  void Refuse(std::uint32_t status, const std::string& why) {
    Log(why + " -> Error " + std::to_string(status));
    Send(wire::EncodeFrame(wire::FrameKind::kError, *wire::EncodeErrorMessage(wire::ErrorMessage{status})));
    if (line_) {
      decoder_ = wire::FrameDecoder();
      greeted_ = false;
      resync_ = true;
    } else {
      ending_ = true;
      EndIfIdle();
    }
  }

  void Drop(const std::string& name) {
    Log(name + " (fault: drop)");
    if (line_) {
      server_.Hangup(*this);
    } else {
      Close();
    }
  }

  void Deliver(std::string frame, const std::optional<Fault>& fault) {
    if (fault && fault->kind == Fault::Kind::kCorrupt) frame.back() ^= 0x5A;  // the checksum no longer fits
    if (!fault || fault->kind != Fault::Kind::kDelay) return Send(std::move(frame));
    auto timer = std::make_shared<asio::steady_timer>(server_.io_, std::chrono::milliseconds(fault->value));
    timers_.push_back(timer);
    timer->async_wait([self = shared_from_this(), timer, frame = std::move(frame)](const asio::error_code& error) {
      std::erase(self->timers_, timer);
      if (!error && !self->closed_) self->Send(frame);
    });
  }

  void Send(std::string frame) {
    if (closed_) return;
    out_.push_back(std::move(frame));
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    writing_ = true;
    stream_->WriteAll(asio::buffer(out_.front()), [self = shared_from_this()](const asio::error_code& error,
                                                                              std::size_t) {
      self->writing_ = false;
      if (self->closed_) return;
      if (error) return self->Close();
      self->out_.pop_front();
      if (!self->out_.empty()) return self->WriteNext();
      self->EndIfIdle();
    });
  }

  // Closes an ending connection once its last frame (and any delayed one) is out.
  void EndIfIdle() {
    if (ending_ && !writing_ && out_.empty() && timers_.empty()) Close();
  }

  Server& server_;
  std::unique_ptr<ByteStream> stream_;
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

Server::Server(asio::io_context& io, Store& store, ServerOptions options)
    : io_(io), store_(store), options_(std::move(options)), faults_(options_.faults) {
  if (options_.tcp) {
    std::string host = "127.0.0.1";
    std::string port = *options_.tcp;
    if (const auto colon = port.rfind(':'); colon != std::string::npos) {
      if (colon > 0) host = port.substr(0, colon);
      port.erase(0, colon + 1);
    }
    asio::ip::tcp::resolver resolver(io_);
    const auto endpoint = resolver.resolve(host, port, asio::ip::resolver_base::numeric_service)->endpoint();
    acceptor_.emplace(io_);
    acceptor_->open(endpoint.protocol());
    acceptor_->set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_->bind(endpoint);
    acceptor_->listen();
    port_ = acceptor_->local_endpoint().port();
    Accept();
  }
  if (options_.pty) OpenPty();
}

Server::~Server() { Stop(); }

void Server::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (acceptor_) {
    asio::error_code ignored;
    acceptor_->close(ignored);
  }
  for (auto& weak : connections_) {
    if (auto connection = weak.lock()) connection->Close();
  }
  connections_.clear();
  pty_.reset();
}

void Server::Accept() {
  acceptor_->async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (stopped_) return;
    if (!error) {
      Start(std::make_shared<Connection>(
          *this, std::make_unique<AsioStream<asio::ip::tcp::socket>>(std::move(socket)), next_id_++, false));
    }
    Accept();
  });
}

void Server::OpenPty() {
  pty_ = std::make_unique<PtyLine>(*options_.pty);
  pty_link_ = *options_.pty;
  asio::posix::stream_descriptor master(io_, pty_->TakeMaster());
  Start(std::make_shared<Connection>(
      *this, std::make_unique<AsioStream<asio::posix::stream_descriptor>>(std::move(master)), next_id_++, true));
}

void Server::Start(std::shared_ptr<Connection> connection) {
  std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
  connections_.push_back(connection);
  connection->Start();
}

void Server::Hangup(Connection& connection) {
  connection.Close();
  pty_.reset();
  if (!stopped_) OpenPty();
}

void Server::Log(const std::string& line) const {
  if (options_.log) std::cerr << line << std::endl;
}

void WriteReadyFile(const std::string& path, std::uint16_t port, const std::string& pty) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "port=" << port << "\npty=" << pty << "\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename to " + path);
}

}  // namespace emulator
