// A small file system of a test's own, to run out of space or writability
// on purpose: on Linux a tmpfs mounted over a fresh directory, which needs
// the right to mount (root). Where that is not given (another user, a
// container without the right, Windows) nothing is mounted and Unavailable
// says why, for the test to skip with that reason.
#pragma once

#include <cstddef>
#include <string>

namespace varkel::testkit {

class SmallDisk {
 public:
  // Mounts `bytes` of space at `dir` (made when missing).
  SmallDisk(const std::string& dir, size_t bytes);
  ~SmallDisk();  // unmounts
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Why there is no small disk; empty when it is mounted.
  const std::string& Unavailable() const { return unavailable_; }

  // Fills the disk with a file of its own until exactly `pages` pages of
  // the system's size stay free; false when it cannot.
  bool LeaveFree(size_t pages);

  // Makes the file system read-only, or writable again; false when it cannot.
  bool ReadOnly(bool read_only);

 private:
  std::string dir_;
  size_t bytes_;
  std::string unavailable_;
};

}  // namespace varkel::testkit
