/*
 * Writes numbers low byte first and reads them back by moving one position through the input,
 * which stays put when a field is cut short.
 */
#include "wire/Bytes.h"

namespace wire {

void ByteWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v));
  U16(static_cast<uint16_t>(v >> 16));
}

bool ByteWriter::Text(std::string_view text) {
  if (text.size() > 0xFFFF) return false;
  U16(static_cast<uint16_t>(text.size()));
  out_.append(text);
  return true;
}

uint32_t LoadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool ByteReader::U8(uint8_t& v) {
  // The position never passes the end, so this unsigned difference cannot wrap.
  if (in_.size() - pos_ < 1) return false;
  v = static_cast<uint8_t>(in_[pos_++]);
  return true;
}

bool ByteReader::U16(uint16_t& v) {
  uint8_t lo = 0;
  uint8_t hi = 0;
  // Checked for both bytes at once, so a lone byte is not consumed.
  if (in_.size() - pos_ < 2) return false;
  U8(lo);
  U8(hi);
  v = static_cast<uint16_t>(lo | hi << 8);
  return true;
}

bool ByteReader::U32(uint32_t& v) {
  if (in_.size() - pos_ < 4) return false;
  v = LoadU32(reinterpret_cast<const unsigned char*>(in_.data() + pos_));
  pos_ += 4;
  return true;
}

bool ByteReader::Text(std::string& v) {
  uint16_t size = 0;
  size_t start = pos_;
  if (!U16(size)) return false;
  if (in_.size() - pos_ < size) {
    // Gives back the length already read, so a failed call leaves the reader where it was.
    pos_ = start;
    return false;
  }
  v.assign(in_.substr(pos_, size));
  pos_ += size;
  return true;
}

}  // namespace wire
