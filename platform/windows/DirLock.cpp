#include "platform/DirLock.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

// Windows locks files, not folders: the lock is a hidden file that exists
// only while a run holds it. Opened without sharing, it keeps every other
// run out; deleted when its handle closes, it goes with the holder however
// that ends (the system closes the handles of a process that dies).
constexpr char kLockName[] = ".varkel-run.lock";

}  // namespace

struct WorkDirLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
};

WorkDirLock::WorkDirLock() = default;
WorkDirLock::~WorkDirLock() = default;

bool WorkDirLock::Take(int wait_ms) {
  handle_ = std::make_unique<Handle>();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    handle_->file = ::CreateFileA(kLockName, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle_->file != INVALID_HANDLE_VALUE) return true;
    const DWORD error = ::GetLastError();
    // Held by another run, or being deleted as its holder lets go.
    const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!busy || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  handle_.reset();
  return false;
}

}  // namespace platform
