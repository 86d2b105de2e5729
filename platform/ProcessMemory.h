// How much memory this process holds in RAM now (its resident set on
// Linux, its working set on Windows), for the figures a monitor scrapes.
// Nothing where the system does not tell it.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

std::optional<std::uint64_t> ResidentBytes();

}  // namespace platform
