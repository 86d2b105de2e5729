#include "DebugLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace posnet {
namespace {

// Constant-initialised and never torn down: devices still open at exit are
// closed by static destructors, and they may log while doing so. The file
// is flushed after each line and left for the system to close.
std::once_flag log_once;
std::mutex log_mutex;
std::FILE* log_file = nullptr;

void OpenLog() {
  if (const char* path = std::getenv("VARKEL_DEVICE_LOG"); path != nullptr && *path != '\0') {
    log_file = std::fopen(path, "a");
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
  std::lock_guard<std::mutex> lock(log_mutex);
  std::fprintf(log_file, "%lld.%03lld %.*s\n", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000),
               static_cast<int>(line.size()), line.data());
  std::fflush(log_file);
}

}  // namespace posnet
