#include "DebugLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Files.h"

namespace posnet {
namespace {

// Constant-initialised and never torn down: devices still open at exit are
// closed by static destructors, and they may log while doing so. The file
// is left for the system to close. Only a regular file is taken: a FIFO
// without a reader must not hold a run up, nor a device take its lines.
std::once_flag log_once;
std::mutex log_mutex;
platform::AppendFile* log_file = nullptr;

void OpenLog() {
  if (const char* path = std::getenv("VARKEL_DEVICE_LOG"); path != nullptr && *path != '\0') {
    auto* file = new platform::AppendFile;
    if (file->Open(path)) {
      delete file;
      return;
    }
    log_file = file;
  }
}

}  // namespace

bool DebugLogEnabled() {
  std::call_once(log_once, OpenLog);
  return log_file != nullptr;
}

void DebugLog(std::string_view line) {
  std::call_once(log_once, OpenLog);
  if (log_file == nullptr) return;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  char stamp[48];
  const int n = std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(ms / 1000),
                              static_cast<long long>(ms % 1000));
  std::string text(stamp, n > 0 ? static_cast<size_t>(n) : 0);
  text.append(line);
  text.push_back('\n');
  // One write per line: lines of several processes appending to one log
  // do not interleave.
  std::lock_guard<std::mutex> lock(log_mutex);
  log_file->Append(text);
}

}  // namespace posnet
