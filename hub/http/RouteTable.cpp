#include "http/RouteTable.h"

#include <algorithm>

namespace varkel::hub {

size_t RouteTable::Add(std::string method, std::string_view pattern) {
  entries_.push_back({std::move(method), RoutePattern(pattern)});
  return entries_.size() - 1;
}

RouteTable::Found RouteTable::Find(std::string_view method, std::string_view path) const {
  Found found;
  std::vector<std::string> matches;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!entry.pattern.Match(path, matches)) continue;
    if (entry.method == method) {
      found.route = i;
      found.matches = std::move(matches);
      found.others.clear();
      return found;
    }
    if (std::find(found.others.begin(), found.others.end(), entry.method) == found.others.end()) {
      found.others.push_back(entry.method);
    }
  }
  return found;
}

}  // namespace varkel::hub
