// A byte stream slowed to a serial line's speed, both ways: what the peer
// sends reaches the reader, and what is written reaches the peer, only once
// the line at BAUD would have carried it (LineSpeed.h: 10 bits a byte).
// The bytes travel in pieces of about 2 ms of the line's time, each handed
// on when its last byte is due; a steady-clock timer waits for that, and a
// run of bytes is timed from its start, so late wake-ups do not add up.
//
// As on a real port, a write is done once its bytes are in the line's
// send buffer (4 KiB; a larger write waits until it fits), and the bytes
// still in that buffer are lost when the stream closes. What arrives is
// read ahead into a receive buffer of 64 KiB, so each byte is timed from
// when it came; beyond that the peer's bytes wait in the system's buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "wire/ByteStream.h"

namespace emulator {

class PacedStream final : public wire::ByteStream {
 public:
  PacedStream(asio::io_context& io, std::unique_ptr<wire::ByteStream> inner, std::uint32_t baud);
  ~PacedStream() override;
  PacedStream(const PacedStream&) = delete;
  PacedStream& operator=(const PacedStream&) = delete;

  void ReadSome(asio::mutable_buffer buffer, Handler handler) override;
  void WriteAll(asio::const_buffer buffer, Handler handler) override;
  // Drops what is still on the line either way; a pending read or write
  // completes with asio::error::operation_aborted.
  void Close() override;

 private:
  // The line's state, shared with the operations in flight, which may
  // complete after the stream itself has gone.
  struct Line;
  std::shared_ptr<Line> line_;
};

}  // namespace emulator
