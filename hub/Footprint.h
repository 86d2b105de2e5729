// How much memory a finished job holds, estimated once when it finishes:
// the bound on kept jobs (`kept_bytes`) counts it. A read-out's items weigh
// several times their JSON text (every value, key and container has its own
// allocation), so the estimate walks the document rather than measuring its
// text; it never comes out below the text itself. For a price list of 1,000
// or 10,000 goods it is within a tenth of what glibc's allocator gives out
// for it (about 10 MiB for 10,000 goods, seven times the items' JSON text).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>

#include "Job.h"

namespace varkel::hub {

// The heap a JSON value holds beyond its own sizeof(nlohmann::json).
size_t Footprint(const nlohmann::json& value);
// Everything a finished job holds: result, errors, exchange file, console.
size_t Footprint(const Job& job);

}  // namespace varkel::hub
