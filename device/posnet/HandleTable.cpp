#include "HandleTable.h"

#include <atomic>

namespace posnet {

uintptr_t NextHandleNumber() {
  // Starts well away from 0 and steps by 16, so that a handle looks like
  // no small integer a caller might pass by mistake.
  static std::atomic<uintptr_t> next{0x5A000};
  return next.fetch_add(kHandleStep);
}

}  // namespace posnet
