#include "platform/ListenSocket.h"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

// Sets SO_REUSEADDR, which must precede bind, so a restarted server can listen while old
// connections linger in TIME_WAIT.
std::error_code ClaimListeningAddress(std::uintptr_t socket) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return {errno, std::system_category()};
  }
  return {};
}

}  // namespace platform
