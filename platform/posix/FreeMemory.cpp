#include "platform/FreeMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

#if defined(__GLIBC__)
void BoundAllocatorArenas(int arenas) { mallopt(M_ARENA_MAX, arenas); }

void ReturnFreedMemory() { malloc_trim(0); }
#else
// Another C library (musl, a BSD's) has no such arenas to bound.
void BoundAllocatorArenas(int) {}

void ReturnFreedMemory() {}
#endif

}  // namespace platform
