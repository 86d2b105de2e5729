// Little-endian number and length-prefixed text coding shared by every
// frame and message of the register protocol. The reader never reads past
// its input: each Get reports whether the field was there in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

class ByteWriter {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  // False when the text is longer than a 16-bit length can say.
  bool Text(std::string_view text);
  void Raw(std::string_view bytes) { out_.append(bytes); }

  const std::string& Bytes() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : in_(in) {}

  bool U8(uint8_t& v);
  bool U16(uint16_t& v);
  bool U32(uint32_t& v);
  bool Text(std::string& v);

  bool AtEnd() const { return pos_ == in_.size(); }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

uint32_t LoadU32(const unsigned char* p);

}  // namespace wire
