// One owner of a Windows handle, for the Windows side of the platform alone:
// it closes the handle on every path out, and says when closing failed
// (a file's last write can fail there).
#pragma once

#include <windows.h>

#include <utility>

namespace platform {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }

  HANDLE get() const { return h_; }
  // Both of the system's "no handle" values count as none.
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  // Closes it now; false when the system reports that closing failed.
  bool Close() {
    if (!valid()) return true;
    const BOOL ok = ::CloseHandle(h_);
    h_ = nullptr;
    return ok != 0;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace platform
