// The code pages through the C library's iconv.
#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace platform {
namespace {

// Owns one iconv descriptor.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts `in`; an input unit that cannot be converted (invalid or not
  // representable) is replaced by `substitute` and skipped by `unit` bytes.
  std::string Convert(std::string_view in, size_t unit, std::string_view substitute) {
    std::string out;
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    size_t done = 0;
    while (src_left > 0) {
      char* dst = out.data() + done;
      size_t dst_left = out.size() - done;
      const size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      done = out.size() - dst_left;
      if (rc != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (a truncated sequence at the end): substitute.
      const size_t skip = std::min(unit, src_left);
      src += skip;
      src_left -= skip;
      if (out.size() - done < substitute.size()) out.resize(out.size() * 2 + substitute.size());
      std::memcpy(out.data() + done, substitute.data(), substitute.size());
      done += substitute.size();
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(done);
    return out;
  }

  // Converts `in` whole, or nothing when any of it cannot be converted.
  std::optional<std::string> ConvertAll(std::string_view in) {
    std::string out(in.size() + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    // Windows-1250 takes at most one byte a character: `out` is wide enough.
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  iconv_t cd_;
};

const char* IconvName(Encoding e) {
  switch (e) {
    case Encoding::kUtf8: return "UTF-8";
    case Encoding::kUtf16Le: return "UTF-16LE";
    case Encoding::kUtf16Be: return "UTF-16BE";
  }
  return "UTF-8";
}

// Two steps so that an unrepresentable character is exactly one unit wide:
// first to UTF-32 (bad input becomes U+003F), then to Windows-1250. `unit`
// is the width of one input unit in bytes.
std::string ToAnsi(std::string_view text, const char* from, size_t unit) {
  // Plain ASCII is the same bytes in Windows-1250 and in every byte-wide
  // locale encoding: no converter is loaded for it (most runs convert
  // nothing else).
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  if (unit == 1 && ascii) return std::string(text);
  // Text that converts whole needs one converter; only text with a byte or
  // character that does not convert takes the two steps.
  if (std::optional<std::string> whole = Iconv("WINDOWS-1250", from).ConvertAll(text)) return *whole;
  static const std::string kQuestion32("?\0\0\0", 4);
  const std::string utf32 = Iconv("UTF-32LE", from).Convert(text, unit, kQuestion32);
  return Iconv("WINDOWS-1250", "UTF-32LE").Convert(utf32, 4, "?");
}

}  // namespace

std::string UnicodeToAnsi(std::string_view bytes, Encoding from) {
  return ToAnsi(bytes, IconvName(from), from == Encoding::kUtf8 ? 1 : 2);
}

std::string Ansi(std::string_view utf8) { return UnicodeToAnsi(utf8, Encoding::kUtf8); }

void UseSystemLocale() {
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
}

std::string LocaleToAnsi(std::string_view text) {
  const char* codeset = nl_langinfo(CODESET);
  const bool ascii = codeset == nullptr || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
                     std::strcmp(codeset, "ASCII") == 0 || *codeset == '\0';
  return ToAnsi(text, ascii ? "UTF-8" : codeset, 1);
}

std::string AnsiToUtf8(std::string_view text) { return Iconv("UTF-8", "WINDOWS-1250").Convert(text, 1, "?"); }

}  // namespace platform
