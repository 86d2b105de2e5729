// The one way files are put in place on POSIX systems, usable from a signal
// handler: only async-signal-safe calls, no allocation, every name given
// ready-made. The bytes go to an unnamed file in the target's directory
// (Linux O_TMPFILE), which is linked at the path when it is whole; where the
// path is taken, it is linked at `temp` and renamed over the path (a rename
// replaces a symbolic link, it never follows one). Where the file system has
// no unnamed files, `temp` is created and written instead, then renamed.
#pragma once

#include <cstddef>

namespace platform::posix {

// Which step failed, with errno in `error`.
enum class ReplaceStep { kDone, kCreate, kWrite, kLink };

struct ReplaceOutcome {
  ReplaceStep step;
  int error;
};

// `dir` is the directory of `path` ("." for a bare name); `temp` a name in
// that directory that nothing else uses.
ReplaceOutcome ReplaceFromBuffer(const char* dir, const char* path, const char* temp, const char* data, size_t size);

}  // namespace platform::posix
