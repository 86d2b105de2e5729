#include "emulator/PacedStream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "emulator/LineSpeed.h"

namespace emulator {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSendBuffer = 4096;
constexpr std::size_t kReceiveBuffer = 64 * 1024;

// Bytes on the line, and when the last of them is through.
struct Piece {
  std::string bytes;
  Clock::time_point due;
  std::size_t taken = 0;  // handed on already
};

// One direction: the pieces on their way, timed by the line's clock.
struct Direction {
  explicit Direction(std::uint32_t baud) : clock(baud), piece(PieceBytes(baud)) {}

  void Carry(const char* data, std::size_t size, Clock::time_point ready) {
    for (std::size_t at = 0; at < size; at += piece) {
      const std::size_t n = std::min(piece, size - at);
      pieces.push_back(Piece{std::string(data + at, n), clock.Carry(n, ready)});
      bytes += n;
    }
  }

  LineClock clock;
  std::size_t piece;
  std::deque<Piece> pieces;
  std::size_t bytes = 0;  // in the pieces, not yet handed on
};

}  // namespace

struct PacedStream::Line : std::enable_shared_from_this<Line> {
  Line(asio::io_context& context, std::unique_ptr<wire::ByteStream> stream, std::uint32_t baud)
      : io(context), inner(std::move(stream)), in(baud), in_timer(context), out(baud), out_timer(context) {}

  void Complete(Handler& handler, const asio::error_code& error, std::size_t size) {
    if (!handler) return;
    asio::post(io, [handler = std::exchange(handler, nullptr), error, size] { handler(error, size); });
  }

  // Keeps one read of the peer's bytes outstanding while the receive
  // buffer has room.
  void ReadAhead() {
    if (closed || reading || read_error || in.bytes >= kReceiveBuffer) return;
    reading = true;
    inner->ReadSome(asio::buffer(arriving), [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
      self->reading = false;
      if (self->closed) return;
      if (error) {
        self->read_error = error;
      } else {
        Clock::time_point ready = Clock::now();
        // Bytes that waited while the receive buffer was full were there
        // before: the line goes on carrying them without a pause.
        if (std::exchange(self->was_full, false)) ready = std::min(ready, self->in.clock.Free());
        self->in.Carry(self->arriving.data(), n, ready);
        if (self->in.bytes >= kReceiveBuffer) self->was_full = true;
        self->ReadAhead();
      }
      self->HandOn();
    });
  }

  // Gives the pending reader what is due, or waits until something is.
  void HandOn() {
    if (closed || !reader || waiting_in) return;
    if (in.pieces.empty()) {
      if (read_error) Complete(reader, read_error, 0);
      return;
    }
    const auto now = Clock::now();
    if (in.pieces.front().due > now) {
      waiting_in = true;
      in_timer.expires_at(in.pieces.front().due);
      in_timer.async_wait([self = shared_from_this()](const asio::error_code&) {
        self->waiting_in = false;
        self->HandOn();
      });
      return;
    }
    auto* target = static_cast<char*>(reader_buffer.data());
    std::size_t given = 0;
    while (given < reader_buffer.size() && !in.pieces.empty() && in.pieces.front().due <= now) {
      Piece& piece = in.pieces.front();
      const std::size_t n = std::min(reader_buffer.size() - given, piece.bytes.size() - piece.taken);
      std::memcpy(target + given, piece.bytes.data() + piece.taken, n);
      given += n;
      piece.taken += n;
      if (piece.taken == piece.bytes.size()) in.pieces.pop_front();
    }
    in.bytes -= given;
    Complete(reader, {}, given);
    ReadAhead();
  }

  // Puts the next piece on the peer's side once it is due.
  void Send() {
    if (closed || sending || out.pieces.empty()) return;
    sending = true;
    out_timer.expires_at(out.pieces.front().due);
    out_timer.async_wait([self = shared_from_this()](const asio::error_code&) {
      if (self->closed) return;
      self->inner->WriteAll(asio::buffer(self->out.pieces.front().bytes),
                            [self](const asio::error_code& error, std::size_t) {
                              self->sending = false;
                              if (self->closed) return;
                              if (error) {
                                self->write_error = error;
                                self->out.pieces.clear();
                                self->out.bytes = 0;
                                self->Complete(self->writer, error, 0);
                                return;
                              }
                              self->out.bytes -= self->out.pieces.front().bytes.size();
                              self->out.pieces.pop_front();
                              if (self->out.bytes <= kSendBuffer) self->Complete(self->writer, {}, self->written);
                              self->Send();
                            });
    });
  }

  void Close() {
    if (closed) return;
    closed = true;
    in_timer.cancel();
    out_timer.cancel();
    inner->Close();
    in.pieces.clear();
    out.pieces.clear();
    Complete(reader, asio::error::operation_aborted, 0);
    Complete(writer, asio::error::operation_aborted, 0);
  }

  asio::io_context& io;
  std::unique_ptr<wire::ByteStream> inner;
  bool closed = false;

  Direction in;  // from the peer to the reader
  std::array<char, 4096> arriving{};
  bool reading = false;
  bool was_full = false;
  asio::error_code read_error;
  asio::mutable_buffer reader_buffer;
  Handler reader;
  asio::steady_timer in_timer;
  bool waiting_in = false;

  Direction out;  // from the writer to the peer
  bool sending = false;
  asio::error_code write_error;
  Handler writer;
  std::size_t written = 0;
  asio::steady_timer out_timer;
};

PacedStream::PacedStream(asio::io_context& io, std::unique_ptr<wire::ByteStream> inner, std::uint32_t baud)
    : line_(std::make_shared<Line>(io, std::move(inner), baud)) {}

PacedStream::~PacedStream() { line_->Close(); }

void PacedStream::ReadSome(asio::mutable_buffer buffer, Handler handler) {
  if (line_->closed) return line_->Complete(handler, asio::error::operation_aborted, 0);
  line_->reader = std::move(handler);
  line_->reader_buffer = buffer;
  line_->ReadAhead();
  line_->HandOn();
}

void PacedStream::WriteAll(asio::const_buffer buffer, Handler handler) {
  Line& line = *line_;
  if (line.closed) return line.Complete(handler, asio::error::operation_aborted, 0);
  if (line.write_error) return line.Complete(handler, line.write_error, 0);
  line.out.Carry(static_cast<const char*>(buffer.data()), buffer.size(), Clock::now());
  line.writer = std::move(handler);
  line.written = buffer.size();
  if (line.out.bytes <= kSendBuffer) line.Complete(line.writer, {}, line.written);
  line.Send();
}

void PacedStream::Close() { line_->Close(); }

}  // namespace emulator
