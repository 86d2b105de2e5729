// The libraries' debug log. They never write to standard output or error
// (the tool's output is a byte format); when VARKEL_DEVICE_LOG names a
// regular file (or a path where one can be made), each line is appended there
// instead. Anything else there (a FIFO, a device, a directory) is left alone
// and no log is kept. Each line goes out whole, in one write, so that the
// lines of several processes appending to one log never interleave.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace posnet {

// Appends one line when the log is enabled; safe from any thread.
void DebugLog(std::string_view line);

// Whether lines are kept at all: the request path builds its lines only then.
bool DebugLogEnabled();

// One log file, as the variable names it: each line stamped with the
// seconds and milliseconds since the epoch ("1765790000.123 text\n").
class DebugLogFile {
 public:
  // Null for an empty path, or one that names no regular file and where none
  // can be made.
  static std::unique_ptr<DebugLogFile> Open(const std::string& path);

  // Safe from any thread.
  void Write(std::string_view line);

 private:
  DebugLogFile() = default;

  std::mutex mutex_;
  platform::AppendFile file_;
};

}  // namespace posnet
