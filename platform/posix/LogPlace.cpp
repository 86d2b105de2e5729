#include "platform/LogPlace.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

// JOURNAL_STREAM is "device:inode" of the stream systemd gave the service.
// A program started by the service with its standard error sent elsewhere
// inherits the variable: only the stream itself counts.
LogPlace ServiceLogPlace() {
  LogPlace place;
  place.standard_error = true;
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return place;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char rest = 0;
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return place;
  struct stat status {};
  if (::fstat(2, &status) != 0) return place;
  place.journal = static_cast<unsigned long long>(status.st_dev) == device &&
                  static_cast<unsigned long long>(status.st_ino) == inode;
  return place;
}

}  // namespace platform
