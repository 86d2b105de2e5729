#include "platform/LocalTime.h"

namespace platform {

// Converts through localtime_r, so concurrent callers share no static result buffer.
std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

}  // namespace platform
