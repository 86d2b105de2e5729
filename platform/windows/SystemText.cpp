/*
 * Looks up a Windows error code's message, copies it out as UTF-8, frees the system's buffer and
 * trims the copy.
 */
#include "platform/windows/SystemText.h"

#include "platform/windows/Utf16.h"

namespace platform {

// Without the line end that FormatMessage appends.
std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the call stores a new buffer's address in `text`, hence the cast;
  // IGNORE_INSERTS leaves placeholders such as %1 unexpanded, as no arguments are passed.
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out =
      n > 0 && text != nullptr ? Utf16ToUtf8(std::wstring_view(text, n)) : "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace platform
