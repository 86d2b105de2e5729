// The libraries' debug log. They never write to standard output or error
// (the tool's output is a byte format); when VARKEL_DEVICE_LOG names a
// regular file (or a path where one can be made), each line is appended there
// instead. Anything else there (a FIFO, a device, a directory) is left alone
// and no log is kept.
#pragma once

#include <string_view>

namespace posnet {

// Appends one line when the log is enabled; safe from any thread.
void DebugLog(std::string_view line);

// Whether lines are kept at all: the request path builds its lines only then.
bool DebugLogEnabled();

}  // namespace posnet
