// Framing of the register protocol (docs/protocol.md): magic, version, kind,
// length, payload, CRC-32 (wire/Crc32.h). FrameDecoder takes bytes as a stream delivers
// them, in pieces of any size, and yields whole frames; it checks each header
// field as soon as it arrives and never holds more than one frame, so a peer
// cannot make it allocate beyond the maximum payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

constexpr unsigned char kMagic0 = 0x56;  // 'V'
constexpr unsigned char kMagic1 = 0x4B;  // 'K'
constexpr uint8_t kProtocolVersion = 1;
constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 4;
constexpr uint32_t kMaxPayload = 65536;

enum class FrameKind : uint8_t { kHello = 1, kHelloAck = 2, kRequest = 3, kAnswer = 4, kError = 5 };

struct Frame {
  FrameKind kind = FrameKind::kHello;
  std::string payload;
};

enum class FrameError { kNone, kBadMagic, kBadVersion, kBadKind, kOversized, kBadChecksum };

const char* FrameErrorName(FrameError error);

// The whole frame for `payload`, which must not exceed kMaxPayload.
std::string EncodeFrame(FrameKind kind, std::string_view payload);

class FrameDecoder {
 public:
  // Takes `size` bytes and appends every frame they complete to `frames`.
  // After the first fault it takes nothing more and keeps returning it.
  FrameError Feed(const void* data, size_t size, std::vector<Frame>& frames);

  FrameError Error() const { return error_; }

 private:
  FrameError CheckHeaderByte(size_t index) const;

  std::string buffer_;  // the frame being assembled, header included
  size_t needed_ = kHeaderSize;
  FrameError error_ = FrameError::kNone;
};

}  // namespace wire
