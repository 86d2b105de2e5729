/*
 * Converts test text through iconv, throwing on whatever iconv cannot convert.
 */
#include "support/Encode.h"

#include <iconv.h>

#include <stdexcept>

namespace varkel::testkit {

std::string EncodeUtf8(std::string_view in, TestCodePage page) {
  iconv_t cd = iconv_open(page == TestCodePage::kCp852 ? "CP852" : "WINDOWS-1250", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  // Roomy for single-byte pages, and not empty even for empty input.
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("test text not convertible");
  // Keeps only what was written: a two-byte letter gets 12 bytes, leaves 11 and yields 1.
  out.resize(out.size() - dst_left);
  return out;
}

std::string AsArgument(std::string_view utf8) { return std::string(utf8); }

}  // namespace varkel::testkit
