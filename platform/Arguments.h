// A long-running program's command-line arguments as UTF-8, the text its
// file paths are made from (std::filesystem reads narrow text as UTF-8 on
// Windows too). POSIX hands the arguments over as the caller wrote them.
// Windows hands the C runtime's argv over in the ANSI code page, which
// std::filesystem misreads there and which holds no letter outside it: they
// come from the wide command line instead, so that a settings file in a
// folder named with Polish letters opens. The tool itself keeps its ANSI
// arguments, as the back office's exchange files are 8-bit text.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments after the program's own name; `argc` and `argv` are main's.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace platform
