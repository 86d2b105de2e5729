// Opaque handles for objects the caller must not be able to reach once they
// are gone. A handle is a number from a counter that never repeats, not an
// address, so a stale, null or made-up handle finds nothing instead of
// touching freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace posnet {

// One counter for every table, so that no two live objects of any kind
// share a handle; it steps by kHandleStep.
constexpr uintptr_t kHandleStep = 16;
uintptr_t NextHandleNumber();

template <class T>
class HandleTable {
 public:
  void* Add(std::shared_ptr<T> item) {
    const uintptr_t number = NextHandleNumber();
    std::lock_guard<std::mutex> lock(mutex_);
    items_.emplace(number, std::move(item));
    return reinterpret_cast<void*>(number);
  }

  // Null for a handle that is not (or no longer) in the table.
  std::shared_ptr<T> Find(const void* handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = items_.find(reinterpret_cast<uintptr_t>(handle));
    return it == items_.end() ? nullptr : it->second;
  }

  // Calls `visit` on every item, under the table's lock.
  template <class F>
  void ForEach(F&& visit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [number, item] : items_) visit(*item);
  }

  // The item taken out, or null when there was none.
  std::shared_ptr<T> Remove(const void* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = items_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == items_.end()) return nullptr;
    std::shared_ptr<T> item = std::move(it->second);
    items_.erase(it);
    return item;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uintptr_t, std::shared_ptr<T>> items_;
};

}  // namespace posnet
