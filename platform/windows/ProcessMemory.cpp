#include "platform/ProcessMemory.h"

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

namespace platform {

// kernel32's own entry (Windows 7 on), so that psapi.dll need not be linked.
std::optional<std::uint64_t> ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
  return static_cast<std::uint64_t>(counters.WorkingSetSize);
}

}  // namespace platform
