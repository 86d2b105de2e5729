// How a listening socket holds its address. A restarted server binds its
// port again at once, while connections of its last life linger; and no
// other program can bind the same port beside it. POSIX systems give both
// with SO_REUSEADDR; on Windows that option would let another program take
// the port too, so the socket claims the address for itself alone there.
#pragma once

#include <cstdint>
#include <system_error>

namespace platform {

// For an open socket not yet bound (its native handle); the system's error
// when it refuses.
std::error_code ClaimListeningAddress(std::uintptr_t socket);

}  // namespace platform
