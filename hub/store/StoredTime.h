// A time as the journal keeps it: whole milliseconds since the epoch, so
// that the default time point (none yet) is kept as 0 and comes back as
// itself. For the store's own files.
#pragma once

#include <chrono>
#include <cstdint>

#include "model/Job.h"

namespace varkel::hub {

inline std::int64_t Millis(Job::Time t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

inline Job::Time FromMillis(std::int64_t ms) { return Job::Time{std::chrono::milliseconds(ms)}; }

}  // namespace varkel::hub
