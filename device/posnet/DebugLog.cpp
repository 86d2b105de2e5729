#include "DebugLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace posnet {
namespace {

struct LogFile {
  std::mutex mutex;
  std::FILE* file = nullptr;
  LogFile() {
    if (const char* path = std::getenv("VARKEL_DEVICE_LOG"); path != nullptr && *path != '\0') {
      file = std::fopen(path, "a");
    }
  }
  ~LogFile() {
    if (file != nullptr) std::fclose(file);
  }
};

LogFile& Log() {
  static LogFile log;
  return log;
}

}  // namespace

void DebugLog(std::string_view line) {
  LogFile& log = Log();
  if (log.file == nullptr) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::lock_guard<std::mutex> lock(log.mutex);
  std::fprintf(log.file, "%lld.%03lld %.*s\n", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000),
               static_cast<int>(line.size()), line.data());
  std::fflush(log.file);
}

}  // namespace posnet
