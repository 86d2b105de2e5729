#include "platform/ProcessMemory.h"

#include <unistd.h>

#include <fstream>

namespace platform {

// Linux gives the resident set in pages as statm's second field; another
// POSIX system has no /proc of that form, and tells nothing here.
std::optional<std::uint64_t> ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return std::nullopt;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return std::nullopt;
  return resident * static_cast<std::uint64_t>(page);
}

}  // namespace platform
