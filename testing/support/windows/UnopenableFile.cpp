#include "support/UnopenableFile.h"

#include <windows.h>

#include <stdexcept>

namespace varkel::testing {

// Held open with no sharing, the file refuses every other open.
UnopenableFile::UnopenableFile(const std::string& path) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFile " + path);
  handle_ = h;
}

UnopenableFile::~UnopenableFile() { ::CloseHandle(static_cast<HANDLE>(handle_)); }

}  // namespace varkel::testing
