// The calendar time of the machine's time zone, for the date lines of the
// error file. Never fails: a time the system cannot break down gives the
// zeroed calendar time.
#pragma once

#include <ctime>

namespace platform {

std::tm LocalTime(std::time_t when);

}  // namespace platform
