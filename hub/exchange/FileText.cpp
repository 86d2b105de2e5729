#include "exchange/FileText.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/CodePage.h"
#include "format/PolishLetters.h"

namespace varkel::hub {
namespace {

// The byte tables, built once from the project's own conversions so that the
// hub and the tool agree on every byte.
struct Tables {
  std::array<std::string, 256> plain_utf8;                     // Windows-1250 byte -> UTF-8 ("" if undefined)
  std::array<std::string, 256> name_utf8;                      // file byte of a name -> UTF-8
  std::array<unsigned char, 256> to_cp852{};                   // Windows-1250 byte -> name byte in the file
  std::array<bool, 256> cp852_letter{};                        // a code page 852 byte of a Polish letter
  std::unordered_map<uint32_t, unsigned char> from_codepoint;  // Unicode -> Windows-1250 byte
  std::array<int, 128> from_ascii{};                           // the same for U+0000..U+007F, -1 if none

  Tables() {
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      std::string utf8 = platform::AnsiToUtf8(byte);
      if (utf8 == "?" && b != '?') utf8.clear();
      plain_utf8[b] = utf8;
      to_cp852[b] = static_cast<unsigned char>(ConvertPolishChars(byte, kCp1250, kCp852)[0]);
    }
    for (int b = 0; b < 256; ++b) {
      if (to_cp852[b] != b) cp852_letter[to_cp852[b]] = true;
    }
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const unsigned char ansi = static_cast<unsigned char>(ConvertPolishChars(byte, kCp852, kCp1250)[0]);
      name_utf8[b] = plain_utf8[ansi];
      if (!plain_utf8[b].empty()) {
        const std::string& u = plain_utf8[b];
        size_t at = 0;
        uint32_t cp = 0;
        if (DecodeOne(u, at, cp)) from_codepoint.emplace(cp, static_cast<unsigned char>(b));
      }
    }
    for (uint32_t cp = 0; cp < from_ascii.size(); ++cp) {
      const auto found = from_codepoint.find(cp);
      from_ascii[cp] = found == from_codepoint.end() ? -1 : found->second;
    }
  }

  static bool DecodeOne(std::string_view s, size_t& at, uint32_t& cp) {
    const auto c = static_cast<unsigned char>(s[at]);
    int extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, extra = 3;
    } else {
      return false;
    }
    if (at + extra >= s.size()) return false;
    for (int i = 1; i <= extra; ++i) {
      const auto d = static_cast<unsigned char>(s[at + i]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    at += 1 + extra;
    return true;
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

std::string Describe(uint32_t cp) {
  static const char* kHex = "0123456789ABCDEF";
  std::string u = "U+";
  std::string digits;
  for (uint32_t v = cp; v != 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
  return u + digits;
}

std::optional<TextRefusal> Encode(std::string_view utf8, bool name, std::string& out) {
  const Tables& t = T();
  out.clear();
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t start = at;
    uint32_t cp = 0;
    if (!Tables::DecodeOne(utf8, at, cp)) {
      return TextRefusal{"", "the text is not valid UTF-8"};
    }
    // Only a refusal names the character: made per character it would
    // cost more than the conversion.
    const auto ch = [&] { return std::string(utf8.substr(start, at - start)); };
    if (cp < 0x20 || cp == 0x7F) {
      return TextRefusal{Describe(cp), "a control character (" + Describe(cp) + ") cannot stand in an exchange line"};
    }
    // Most of a file's text is ASCII: its bytes from an array, not the map.
    int known = -1;
    if (cp < t.from_ascii.size()) {
      known = t.from_ascii[cp];
    } else if (const auto found = t.from_codepoint.find(cp); found != t.from_codepoint.end()) {
      known = found->second;
    }
    if (known < 0) {
      return TextRefusal{ch(), "\"" + ch() + "\" (" + Describe(cp) + ") is not in Windows-1250"};
    }
    auto byte = static_cast<unsigned char>(known);
    if (name) {
      if (t.to_cp852[byte] != byte) {
        byte = t.to_cp852[byte];
      } else if (t.cp852_letter[byte]) {
        return TextRefusal{ch(), "\"" + ch() + "\" (" + Describe(cp) + ") would be read back as \"" +
                                     t.name_utf8[byte] +
                                     "\": its Windows-1250 byte is that letter's code page 852 byte"};
      }
    }
    out.push_back(static_cast<char>(byte));
  }
  return std::nullopt;
}

std::string Decode(std::string_view bytes, const std::array<std::string, 256>& table) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const std::string& u = table[static_cast<unsigned char>(c)];
    // U+FFFD for a byte Windows-1250 leaves undefined; appended apart, as
    // one expression would make a string of each byte.
    if (u.size() == 1) {
      out.push_back(u[0]);
    } else if (u.empty()) {
      out += "\xEF\xBF\xBD";
    } else {
      out += u;
    }
  }
  return out;
}

}  // namespace

std::optional<TextRefusal> NameToFile(std::string_view utf8, std::string& out) { return Encode(utf8, true, out); }

std::optional<TextRefusal> PlainToFile(std::string_view utf8, std::string& out) { return Encode(utf8, false, out); }

std::string NameFromFile(std::string_view bytes) { return Decode(bytes, T().name_utf8); }

std::string PlainFromFile(std::string_view bytes) { return Decode(bytes, T().plain_utf8); }

}  // namespace varkel::hub
