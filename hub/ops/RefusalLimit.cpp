#include "ops/RefusalLimit.h"

#include <algorithm>

namespace varkel::hub {
namespace {

// Lower is worse, as LogLevel orders them.
LogLevel Worse(LogLevel a, LogLevel b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

}  // namespace

RefusalLimit::RefusalLimit(RefusalLimits limits) : limits_(limits) {
  limits_.window = std::max(limits_.window, std::chrono::seconds(1));
}

std::vector<Suppressed> RefusalLimit::Ended(Time now) {
  const long long window =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() / limits_.window.count();
  if (window == window_) return {};
  window_ = window;
  return All();
}

std::vector<Suppressed> RefusalLimit::All() {
  std::vector<Suppressed> out;
  for (const auto& [address, count] : counts_) {
    if (count.suppressed > 0) out.push_back({address, count.suppressed, count.level});
  }
  // The same order whatever the table's: by address, the others last.
  std::sort(out.begin(), out.end(), [](const Suppressed& a, const Suppressed& b) { return a.address < b.address; });
  if (others_.suppressed > 0) out.push_back({kOthers, others_.suppressed, others_.level});
  counts_.clear();
  others_ = {};
  return out;
}

bool RefusalLimit::Admit(const std::string& address, LogLevel level) {
  Count* count = &others_;
  if (const auto found = counts_.find(address); found != counts_.end()) {
    count = &found->second;
  } else if (counts_.size() < limits_.addresses) {
    count = &counts_[address];
  }
  if (count->written < limits_.lines) {
    ++count->written;
    return true;
  }
  count->level = count->suppressed == 0 ? level : Worse(count->level, level);
  ++count->suppressed;
  return false;
}

}  // namespace varkel::hub
