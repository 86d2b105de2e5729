// What every system's file layer shares: a whole file read through the
// system's own piece-by-piece reader.
#include "platform/Files.h"

#include <algorithm>

namespace platform {

FileResult ReadWholeFile(const std::string& path, std::string& bytes) {
  FileReader reader;
  if (FileResult failed = reader.Open(path)) return failed;
  bytes.clear();
  // Each piece is zeroed before it is read into, and every page zeroed is a
  // page fault: a run's small files (the message file, an error file) would
  // pay more for a large first piece than for their whole read. The pieces
  // grow, so a large file still takes few reads.
  size_t piece = 1 << 12;
  for (;;) {
    size_t got = 0;
    if (FileResult failed = reader.ReadSome(bytes, piece, got)) return failed;
    if (got == 0) return std::nullopt;
    piece = std::min<size_t>(piece * 2, 1 << 20);
  }
}

}  // namespace platform
