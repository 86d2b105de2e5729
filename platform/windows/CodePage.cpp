// The tool's code pages on Windows, through the system's own conversions
// (MultiByteToWideChar and WideCharToMultiByte) where Linux uses iconv. The
// promises are the same: a character that Windows-1250 cannot hold, and a
// byte sequence that is not valid in the source encoding, become one "?".
#include "platform/CodePage.h"

#include <windows.h>

#include <clocale>
#include <stdexcept>
#include <string>

#include "platform/windows/Utf16.h"

namespace platform {
namespace {

constexpr UINT kCp1250 = 1250;

std::wstring Widen(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), n);
  return wide;
}

// A single-byte code page, whose holes (bytes that stand for no character)
// become "?": the system maps them to C1 control characters, which code
// page 1250 does not hold otherwise.
std::wstring WidenStrict(std::string_view text, UINT code_page) {
  std::wstring wide = Widen(text, code_page);
  for (wchar_t& c : wide) {
    if (c >= 0x80 && c <= 0x9F) c = L'?';
  }
  return wide;
}

// Wide text to `code_page`. Best-fit mappings are off: a character that the
// code page lacks becomes "?", never a look-alike letter. A surrogate pair is
// one character, so it becomes one "?".
std::string Narrow(std::wstring_view wide, UINT code_page) {
  std::wstring text;
  text.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      text.push_back(L'?');
      ++i;
    } else if (high || low) {
      text.push_back(L'?');
    } else {
      text.push_back(c);
    }
  }
  if (text.empty()) return {};
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = code_page == CP_UTF8 ? nullptr : "?";
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, fallback, nullptr);
  if (n <= 0) throw std::runtime_error("code page " + std::to_string(code_page) + " cannot be written");
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, flags, text.data(), size, out.data(), n, fallback, nullptr);
  return out;
}

// UTF-16 in either byte order; an odd byte at the end is a truncated unit.
std::wstring FromUtf16(std::string_view bytes, bool big_endian) {
  std::wstring wide;
  wide.reserve(bytes.size() / 2 + 1);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    wide.push_back(static_cast<wchar_t>(big_endian ? (a << 8) | b : (b << 8) | a));
  }
  if (bytes.size() % 2 != 0) wide.push_back(L'?');
  return wide;
}

}  // namespace

std::string UnicodeToAnsi(std::string_view bytes, Encoding from) {
  switch (from) {
    case Encoding::kUtf16Le: return Narrow(FromUtf16(bytes, false), kCp1250);
    case Encoding::kUtf16Be: return Narrow(FromUtf16(bytes, true), kCp1250);
    case Encoding::kUtf8: break;
  }
  return Narrow(Widen(bytes, CP_UTF8), kCp1250);
}

// The arguments come in the ANSI code page whatever the C runtime's locale
// (see LocaleToAnsi) and the system's messages in its own language; the C
// runtime's character functions follow the system all the same.
void UseSystemLocale() { std::setlocale(LC_CTYPE, ""); }

// Arguments arrive in the system ANSI code page, Windows-1250 itself on a
// Polish system.
std::string LocaleToAnsi(std::string_view text) {
  const UINT acp = GetACP();
  if (acp == kCp1250) return std::string(text);
  return Narrow(Widen(text, acp), kCp1250);
}

std::string AnsiToUtf8(std::string_view text) { return Narrow(WidenStrict(text, kCp1250), CP_UTF8); }

std::string Ansi(std::string_view utf8) { return UnicodeToAnsi(utf8, Encoding::kUtf8); }

std::wstring Utf8ToUtf16(std::string_view utf8) { return Widen(utf8, CP_UTF8); }

std::string Utf16ToUtf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace platform
