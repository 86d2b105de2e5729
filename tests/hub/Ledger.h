// What the clients of a hub crash test learnt, shared between their threads:
// sets of goods numbers per register under a name ("acknowledged", ...),
// counts of what happened, and the faults seen. Every member takes the lock.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace varkel::testkit {

class Ledger {
 public:
  void Add(const std::string& set, const std::string& reg, const std::vector<int>& plus) {
    std::lock_guard lock(mutex_);
    for (const int plu : plus) sets_[set][reg].insert(plu);
  }
  std::set<int> Of(const std::string& set, const std::string& reg) {
    std::lock_guard lock(mutex_);
    return sets_[set][reg];
  }
  void Fault(const std::string& what) {
    std::lock_guard lock(mutex_);
    faults_.push_back(what);
  }
  std::vector<std::string> Faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }
  void Count(const std::string& what) {
    std::lock_guard lock(mutex_);
    ++counts_[what];
  }
  int CountOf(const std::string& what) {
    std::lock_guard lock(mutex_);
    return counts_[what];
  }
  std::map<std::string, int> Counts() {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::set<int>>> sets_;
  std::map<std::string, int> counts_;
  std::vector<std::string> faults_;
};

}  // namespace varkel::testkit
