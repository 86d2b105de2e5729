// A lock on the working directory, so that two runs in one directory take
// their turns with the files they share there (ERROR.PSN). The lock is held
// on the directory itself and leaves no file behind; it ends with the object
// or with the process, however the process ends.
#pragma once

#include <memory>

namespace platform {

class WorkDirLock {
 public:
  WorkDirLock();
  ~WorkDirLock();
  WorkDirLock(const WorkDirLock&) = delete;
  WorkDirLock& operator=(const WorkDirLock&) = delete;

  // Takes the lock on the current working directory, waiting at most
  // `wait_ms` milliseconds for another holder to let it go. False when the
  // wait ran out (or the directory cannot be locked at all).
  bool Take(int wait_ms);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace platform
