/*
 * Sets SO_EXCLUSIVEADDRUSE, so that no other socket can bind the same address and port; it must be
 * called before bind.
 */
#include "platform/ListenSocket.h"

#include <winsock2.h>

namespace platform {

std::error_code ClaimListeningAddress(std::uintptr_t socket) {
  const BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
    return {::WSAGetLastError(), std::system_category()};
  }
  return {};
}

}  // namespace platform
