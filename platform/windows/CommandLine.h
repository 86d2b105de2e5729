// The command line of a program started on Windows. Windows hands a program
// one line, which its C runtime cuts into arguments by the Microsoft C
// runtime's rules; this quotes an argument vector so that those rules give
// back every argument as it was: spaces and tabs inside quotes, a quote as
// \", backslashes doubled only where a quote follows them, and an empty
// argument as "".
#pragma once

#include <string>
#include <vector>

namespace platform {

// `argv` starts with the program's own name, which Windows file names keep
// free of quotes.
std::wstring CommandLineOf(const std::vector<std::wstring>& argv);

}  // namespace platform
