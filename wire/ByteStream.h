// A TCP socket, a serial line or a pseudo-terminal seen as one kind of byte
// stream, so that the code which frames and answers requests is written
// once for every kind of line, on both the library and the register side.
#pragma once

#include <asio.hpp>

#include <cstddef>
#include <functional>

namespace wire {

class ByteStream {
 public:
  using Handler = std::function<void(const asio::error_code&, std::size_t)>;
  virtual ~ByteStream() = default;
  virtual void ReadSome(asio::mutable_buffer buffer, Handler handler) = 0;
  // Completes when the whole buffer went out, or on the first error.
  virtual void WriteAll(asio::const_buffer buffer, Handler handler) = 0;
  // Cancels what is outstanding; errors are of no interest any more.
  virtual void Close() = 0;
};

template <typename Stream>
class AsioStream final : public ByteStream {
 public:
  explicit AsioStream(Stream stream) : stream_(std::move(stream)) {}
  void ReadSome(asio::mutable_buffer buffer, Handler handler) override {
    stream_.async_read_some(buffer, std::move(handler));
  }
  void WriteAll(asio::const_buffer buffer, Handler handler) override {
    asio::async_write(stream_, buffer, std::move(handler));
  }
  void Close() override {
    asio::error_code ignored;
    stream_.close(ignored);
  }

 private:
  Stream stream_;
};

}  // namespace wire
