/*
 * Builds protocol frames and takes them apart again from a stream. Feed gathers the header byte by
 * byte, checking as it goes, then copies payload and checksum in blocks, and hands out the frame
 * once the checksum agrees. One buffer serves frame after frame; after a fault the decoder stays
 * stopped, since nothing tells it where the next frame would start.
 */
#include "wire/Frame.h"

#include <algorithm>

#include "wire/Bytes.h"
#include "wire/Crc32.h"

namespace wire {
namespace {

bool KnownKind(uint8_t kind) {
  // Holds only while the kinds are numbered without gaps; a kind added after kError has to move
  // the upper bound.
  return kind >= static_cast<uint8_t>(FrameKind::kHello) && kind <= static_cast<uint8_t>(FrameKind::kError);
}

}  // namespace

const char* FrameErrorName(FrameError error) {
  switch (error) {
    case FrameError::kNone: return "none";
    case FrameError::kBadMagic: return "bad magic";
    case FrameError::kBadVersion: return "bad version";
    case FrameError::kBadKind: return "bad kind";
    case FrameError::kOversized: return "oversized";
    case FrameError::kBadChecksum: return "bad checksum";
  }
  return "?";
}

std::string EncodeFrame(FrameKind kind, std::string_view payload) {
  ByteWriter w;
  w.U8(kMagic0);
  w.U8(kMagic1);
  w.U8(kProtocolVersion);
  w.U8(static_cast<uint8_t>(kind));
  w.U32(static_cast<uint32_t>(payload.size()));
  w.Raw(payload);
  // Covers header and payload: the checksum is computed before its own four bytes are appended.
  w.U32(Crc32(w.Bytes()));
  return w.Take();
}

FrameError FrameDecoder::CheckHeaderByte(size_t index) const {
  const auto byte = static_cast<unsigned char>(buffer_[index]);
  switch (index) {
    case 0: return byte == kMagic0 ? FrameError::kNone : FrameError::kBadMagic;
    case 1: return byte == kMagic1 ? FrameError::kNone : FrameError::kBadMagic;
    case 2: return byte == kProtocolVersion ? FrameError::kNone : FrameError::kBadVersion;
    case 3: return KnownKind(byte) ? FrameError::kNone : FrameError::kBadKind;
    // The length can be judged only with its last byte, at index 7.
    case kHeaderSize - 1: {
      uint32_t length = LoadU32(reinterpret_cast<const unsigned char*>(buffer_.data() + 4));
      return length > kMaxPayload ? FrameError::kOversized : FrameError::kNone;
    }
    default: return FrameError::kNone;
  }
}

FrameError FrameDecoder::Feed(const void* data, size_t size, std::vector<Frame>& frames) {
  const char* in = static_cast<const char*>(data);
  while (error_ == FrameError::kNone && size > 0) {
    if (buffer_.size() < kHeaderSize) {
      // Byte by byte through the header, so that a fault is caught at the
      // byte that shows it, before anything is sized from the length.
      buffer_.push_back(*in++);
      --size;
      error_ = CheckHeaderByte(buffer_.size() - 1);
      if (buffer_.size() == kHeaderSize && error_ == FrameError::kNone) {
        // A payload of 5 bytes makes 8 + 5 + 4 = 17; the length was checked against kMaxPayload
        // just above, which bounds the reserve.
        needed_ = kHeaderSize + LoadU32(reinterpret_cast<const unsigned char*>(buffer_.data() + 4)) + kTrailerSize;
        buffer_.reserve(needed_);
      }
      continue;
    }
    // Takes no more than this frame lacks, so bytes of the next one stay in the input for another
    // round.
    size_t take = std::min(size, needed_ - buffer_.size());
    buffer_.append(in, take);
    in += take;
    size -= take;
    if (buffer_.size() < needed_) break;
    std::string_view body(buffer_.data(), needed_ - kTrailerSize);
    uint32_t crc = LoadU32(reinterpret_cast<const unsigned char*>(buffer_.data() + needed_ - kTrailerSize));
    if (crc != Crc32(body)) {
      error_ = FrameError::kBadChecksum;
      break;
    }
    Frame frame;
    frame.kind = static_cast<FrameKind>(static_cast<unsigned char>(buffer_[3]));
    frame.payload.assign(body.substr(kHeaderSize));
    frames.push_back(std::move(frame));
    buffer_.clear();
    needed_ = kHeaderSize;
  }
  return error_;
}

}  // namespace wire
