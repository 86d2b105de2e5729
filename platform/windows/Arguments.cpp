// The wide command line, cut by the same rules as the C runtime's argv
// (CommandLineToArgvW), each argument turned to UTF-8.
#include "platform/Arguments.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>

#include "platform/windows/Utf16.h"

namespace platform {

std::vector<std::string> Utf8Arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  std::vector<std::string> out;
  if (!wide) return out;
  for (int i = 1; i < count; ++i) out.push_back(Utf16ToUtf8(wide.get()[i]));
  return out;
}

}  // namespace platform
