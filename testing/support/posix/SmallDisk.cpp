/*
 * Mounts a size-limited tmpfs and drives it into a full or read-only state for a test. The
 * constructor's outcome is kept in unavailable_, and the other methods act only while that is
 * empty, so nothing is ever unmounted or remounted that was not mounted here.
 */
#include "support/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace varkel::testkit {
namespace {

constexpr char kFiller[] = "filler";

std::string Options(size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

}  // namespace

// The result of mkdir is not checked: an existing directory will do, and one that could not be
// made shows up as a failed mount.
SmallDisk::SmallDisk(const std::string& dir, size_t bytes) : dir_(dir), bytes_(bytes) {
  ::mkdir(dir.c_str(), 0755);
  if (::geteuid() != 0) {
    unavailable_ = "mounting a small tmpfs needs root";
    return;
  }
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, Options(bytes).c_str()) != 0) {
    unavailable_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // Detached, so that a descriptor a test left open cannot keep it.
  if (unavailable_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool SmallDisk::LeaveFree(size_t pages) {
  if (!unavailable_.empty()) return false;
  const std::string path = dir_ + "/" + kFiller;
  // Appending lets a later call carry on from the filler an earlier one left.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const std::string block(page, 'f');
  // Whole pages until the disk is full, then as many given back.
  while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
  }
  struct stat st {};
  // The filler must hold at least the pages to be given back, or the length below would go
  // negative.
  const bool ok = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= pages * page;
  // Rounds down to whole pages: with 4096-byte pages, 41000 becomes 40960, and leaving 2 free cuts
  // the file to 32768.
  const off_t full = static_cast<off_t>(static_cast<size_t>(st.st_size) / page * page);
  const bool truncated = ok && ::ftruncate(fd, full - static_cast<off_t>(pages * page)) == 0;
  ::close(fd);
  return truncated;
}

bool SmallDisk::ReadOnly(bool read_only) {
  if (!unavailable_.empty()) return false;
  const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
  // The system refuses read-only while a file there is open for writing; that gives false.
  return ::mount("tmpfs", dir_.c_str(), "tmpfs", flags, Options(bytes_).c_str()) == 0;
}

}  // namespace varkel::testkit
