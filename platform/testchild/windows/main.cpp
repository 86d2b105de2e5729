// The wide entry point (-municode): the C runtime cuts the command line into
// UTF-16 arguments, with no code page in between.
#include <filesystem>

#include "platform/testchild/TestChild.h"
#include "platform/windows/Utf16.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(platform::Utf16ToUtf8(argv[i]));
  return platform::testchild::Run(arguments, platform::Utf16ToUtf8(std::filesystem::current_path().wstring()));
}
