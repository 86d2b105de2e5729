// WaitTime: the run's time-out, one type from the command line to every
// wait. It bounds each register request's wait and the LAN probe's connect.
// The device libraries read a wait as unsigned milliseconds, so that is what
// this type holds; the command line's signed number becomes one here, and
// only here (a negative number is a very long wait, as the libraries read it).
#pragma once

#include <chrono>
#include <cstdint>

namespace varkel {

using WaitTime = std::chrono::duration<uint32_t, std::milli>;

inline WaitTime WaitFromArgument(int32_t number) { return WaitTime(static_cast<uint32_t>(number)); }

}  // namespace varkel
