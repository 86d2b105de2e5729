// The emulated register's side of a connection fed with any bytes a peer
// can send, in pieces of any size, over TCP (closed on a damaged frame) or
// the pseudo-terminal (skipped up to the next frame start). Whatever comes
// in, the register must only ever send whole, well-formed frames whose
// payloads decode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Connection.h"
#include "emulator/Server.h"
#include "emulator/Store.h"
#include "wire/Frame.h"
#include "wire/Message.h"

namespace {

// Hands the input out in the given pieces, then the end of the stream; checks
// every byte written back.
class ScriptedStream : public wire::ByteStream {
 public:
  ScriptedStream(asio::io_context& io, std::deque<std::string> pieces) : io_(io), pieces_(std::move(pieces)) {}

  void ReadSome(asio::mutable_buffer buffer, Handler handler) override {
    if (closed_ || pieces_.empty()) {
      asio::post(io_, [handler] { handler(asio::error::eof, 0); });
      return;
    }
    std::string& piece = pieces_.front();
    const std::size_t n = std::min(piece.size(), buffer.size());
    std::memcpy(buffer.data(), piece.data(), n);
    piece.erase(0, n);
    if (piece.empty()) pieces_.pop_front();
    asio::post(io_, [handler, n] { handler(asio::error_code(), n); });
  }

  void WriteAll(asio::const_buffer buffer, Handler handler) override {
    std::vector<wire::Frame> frames;
    if (checker_.Feed(buffer.data(), buffer.size(), frames) != wire::FrameError::kNone) std::abort();
    for (const auto& frame : frames) Check(frame);
    const std::size_t n = buffer.size();
    asio::post(io_, [handler, n] { handler(asio::error_code(), n); });
  }

  void Close() override { closed_ = true; }

 private:
  static void Check(const wire::Frame& frame) {
    bool ok = false;
    switch (frame.kind) {
      case wire::FrameKind::kHelloAck: {
        wire::HelloAck m;
        ok = wire::DecodeHelloAck(frame.payload, m) == wire::DecodeError::kNone;
        break;
      }
      case wire::FrameKind::kAnswer: {
        wire::AnswerMessage m;
        ok = wire::DecodeAnswer(frame.payload, m) == wire::DecodeError::kNone;
        break;
      }
      case wire::FrameKind::kError: {
        wire::ErrorMessage m;
        ok = wire::DecodeErrorMessage(frame.payload, m) == wire::DecodeError::kNone;
        break;
      }
      default: break;
    }
    if (!ok) std::abort();
  }

  asio::io_context& io_;
  std::deque<std::string> pieces_;
  wire::FrameDecoder checker_;
  bool closed_ = false;
};

}  // namespace

// Input: one byte of settings (bit 0: the pseudo-terminal; bits 1..7: the
// piece size), then the bytes of the stream. A stream that begins without a
// Hello is mostly refused at once, so a valid Hello is put in front when
// bit 0 of the second byte is set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool line = data[0] & 1;
  const std::size_t piece = (data[0] >> 1) + 1;
  std::string bytes;
  if (data[1] & 1) {
    bytes = wire::EncodeFrame(wire::FrameKind::kHello,
                              *wire::EncodeHello(wire::Hello{std::string(wire::kProtocolName), 1}));
  }
  bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
  std::deque<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += piece) pieces.push_back(bytes.substr(at, piece));

  emulator::Store store(":memory:");
  asio::io_context io;
  emulator::Server server(io, store, emulator::ServerOptions{});
  auto connection =
      std::make_shared<emulator::Connection>(server, std::make_unique<ScriptedStream>(io, std::move(pieces)), 1, line);
  connection->Start();
  io.run();
  return 0;
}
