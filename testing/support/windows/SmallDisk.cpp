#include "support/SmallDisk.h"

namespace varkel::testkit {

// Windows mounts no file system for a program: the tests that need one skip.
SmallDisk::SmallDisk(const std::string& dir, size_t bytes)
    : dir_(dir), bytes_(bytes), unavailable_("no small file system can be mounted on Windows") {}

SmallDisk::~SmallDisk() = default;

bool SmallDisk::LeaveFree(size_t) { return false; }

bool SmallDisk::ReadOnly(bool) { return false; }

}  // namespace varkel::testkit
