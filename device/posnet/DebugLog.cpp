#include "DebugLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace posnet {
namespace {

// Constant-initialised and never torn down: devices still open at exit are
// closed by static destructors, and they may log while doing so. The file
// is left for the system to close.
std::once_flag log_once;
DebugLogFile* log_file = nullptr;

void OpenLog() {
  if (const char* path = std::getenv("VARKEL_DEVICE_LOG"); path != nullptr) {
    log_file = DebugLogFile::Open(path).release();
  }
}

}  // namespace

std::unique_ptr<DebugLogFile> DebugLogFile::Open(const std::string& path) {
  if (path.empty()) return nullptr;
  std::unique_ptr<DebugLogFile> log(new DebugLogFile);
  // Only a regular file is taken: a FIFO without a reader must not hold a
  // run up, nor a device take its lines.
  if (log->file_.Open(path)) return nullptr;
  return log;
}

void DebugLogFile::Write(std::string_view line) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  char stamp[48];
  const int n = std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(ms / 1000),
                              static_cast<long long>(ms % 1000));
  std::string text(stamp, n > 0 ? static_cast<size_t>(n) : 0);
  text.append(line);
  text.push_back('\n');
  std::lock_guard<std::mutex> lock(mutex_);
  file_.Append(text);
}

bool DebugLogEnabled() {
  std::call_once(log_once, OpenLog);
  return log_file != nullptr;
}

void DebugLog(std::string_view line) {
  if (DebugLogEnabled()) log_file->Write(line);
}

}  // namespace posnet
