// How a long-running program with many threads gives freed memory back to
// the system. glibc's allocator gives each thread that allocates at once
// an arena of its own and keeps what is freed there for the next caller:
// after large answers on many handler threads the process stays at the
// peak of them all. Elsewhere (another C library, Windows) both calls do
// nothing; their allocators need neither.
#pragma once

#include <cstddef>

namespace platform {

// Before the program's threads start: at most `arenas` arenas in all.
void BoundAllocatorArenas(int arenas);

// Returns to the system the free memory the allocator holds, in every
// arena. Costs a walk of the heap: after work that freed much, not after
// every small one.
void ReturnFreedMemory();

}  // namespace platform
