#include "platform/FreeMemory.h"

namespace platform {

// The Windows heap gives large freed blocks back by itself and has no
// per-thread arenas to bound.
void BoundAllocatorArenas(int) {}

void ReturnFreedMemory() {}

}  // namespace platform
