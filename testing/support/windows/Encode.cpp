/*
 * Converts UTF-8 test text to a code page by way of UTF-16, throwing when a character would be
 * lost.
 */
#include "support/Encode.h"

#include <windows.h>

#include <stdexcept>

namespace varkel::testkit {

namespace {

std::string FromUtf8(std::string_view in, UINT code_page) {
  // MultiByteToWideChar fails on a length of 0, so empty text would otherwise be reported as bad
  // UTF-8.
  if (in.empty()) return {};
  const int size = static_cast<int>(in.size());
  const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
  if (wide_size <= 0) throw std::runtime_error("test text is not UTF-8");
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), size, wide.data(), wide_size);
  BOOL lossy = FALSE;
  // Measures the size and detects loss in one call; the flag keeps look-alike letters from passing
  // as converted.
  const int n =
      WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) throw std::runtime_error("test text not convertible");
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::string EncodeUtf8(std::string_view utf8, TestCodePage page) {
  return FromUtf8(utf8, page == TestCodePage::kCp852 ? 852 : 1250);
}

// Uses the system's ANSI code page, so the bytes depend on the machine's settings.
std::string AsArgument(std::string_view utf8) { return FromUtf8(utf8, CP_ACP); }

}  // namespace varkel::testkit
