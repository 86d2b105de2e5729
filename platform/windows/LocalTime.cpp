/*
 * Breaks a time down into local calendar fields, without localtime's shared buffer.
 */
#include "platform/LocalTime.h"

namespace platform {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace platform
