/*
 * Fetches Windows' message for an error code and trims the line end and spaces that FormatMessage
 * leaves after it.
 */
#include "support/SystemText.h"

#include <windows.h>

namespace varkel::testkit {

namespace {

std::string SystemText(DWORD error) {
  char text[512] = {};
  // Placeholders stay as they are, since no arguments are passed. On failure n is 0 and the text
  // comes back empty.
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  return std::string(text, n);
}

}  // namespace

std::string NoSuchFileText() { return SystemText(ERROR_FILE_NOT_FOUND); }

// A directory opened as a file is refused access.
std::string DirectoryText() { return SystemText(ERROR_ACCESS_DENIED); }

}  // namespace varkel::testkit
