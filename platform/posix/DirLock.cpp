#include "platform/DirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {

struct WorkDirLock::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);  // closing lets the lock go
  }
};

WorkDirLock::WorkDirLock() = default;
WorkDirLock::~WorkDirLock() = default;

bool WorkDirLock::Take(int wait_ms) {
  handle_ = std::make_unique<Handle>();
  handle_->fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle_->fd < 0) return false;
  // flock has no time limit of its own: ask without waiting, a little
  // while apart, until the time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (::flock(handle_->fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  handle_.reset();
  return false;
}

}  // namespace platform
