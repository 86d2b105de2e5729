#include "emulator/Server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "emulator/Connection.h"
#include "emulator/PacedStream.h"
#include "emulator/PtyLine.h"

namespace emulator {

using wire::AsioStream;

Server::Server(asio::io_context& io, Store& store, ServerOptions options)
    : io_(io), store_(store), options_(std::move(options)), faults_(options_.faults), accept_retry_(io) {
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
  accept_retry_.cancel();
  for (auto& weak : connections_) {
    if (auto connection = weak.lock()) connection->Close();
  }
  connections_.clear();
  pty_.reset();
}

void Server::Accept() {
  acceptor_->async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (stopped_) return;
    if (error) return AcceptLater(error);
    // One answer is one small write: it must not wait for the peer's
    // acknowledgement of the previous one.
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    Start(std::make_shared<Connection>(*this, std::make_unique<AsioStream<asio::ip::tcp::socket>>(std::move(socket)),
                                       next_id_++, false));
    Accept();
  });
}

void Server::AcceptLater(const asio::error_code& error) {
  Log("accept failed: " + error.message() + "; trying again shortly");
  accept_retry_.expires_after(std::chrono::milliseconds(100));
  accept_retry_.async_wait([this](const asio::error_code& cancelled) {
    if (!cancelled && !stopped_) Accept();
  });
}

void Server::OpenPty() {
  pty_ = std::make_unique<PtyLine>(*options_.pty);
  pty_link_ = *options_.pty;
  asio::posix::stream_descriptor master(io_, pty_->TakeMaster());
  std::unique_ptr<wire::ByteStream> line =
      std::make_unique<AsioStream<asio::posix::stream_descriptor>>(std::move(master));
  if (options_.line_speed > 0) line = std::make_unique<PacedStream>(io_, std::move(line), options_.line_speed);
  Start(std::make_shared<Connection>(*this, std::move(line), next_id_++, true));
}

void Server::Start(std::shared_ptr<Connection> connection) {
  std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
  connections_.push_back(connection);
  connection->Start();
}

void Server::Hangup(Connection& connection) {
  // The new line is linked before the old one hangs up, so a program that
  // reopens the link at once finds the new line, never no link at all.
  const std::unique_ptr<PtyLine> old = std::move(pty_);
  if (!stopped_) OpenPty();
  connection.Close();
}

void Server::Log(const std::string& line) const {
  if (options_.log) std::cerr << line << std::endl;
}

void WriteReadyFile(const std::string& path, std::uint16_t port, const std::string& pty) {
  const std::string text = "port=" + std::to_string(port) + "\npty=" + pty + "\n";
  // mkstemp creates a name of its own with O_EXCL: nothing planted beside
  // the ready file (a symbolic link, say) is opened or written through.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error("cannot create a temporary file for " + path + ": " + std::strerror(errno));
  // The ready file keeps the mode any new file gets, not mkstemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool written = ::fchmod(fd, 0666 & ~mask) == 0;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = ::close(fd) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace emulator
