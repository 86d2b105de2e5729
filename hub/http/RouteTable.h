// The server's routes in the order they were set: which one a request's
// method and decoded path are for. The first route whose pattern matches
// the whole path and whose method is the request's wins; when none does,
// the methods of the routes whose pattern matched tell 405 from 404.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/RoutePattern.h"

namespace varkel::hub {

class RouteTable {
 public:
  // The route's number: 0 for the first one added, and so on. Throws
  // std::invalid_argument for a pattern RoutePattern does not read.
  size_t Add(std::string method, std::string_view pattern);

  struct Found {
    std::optional<size_t> route;
    std::vector<std::string> matches;  // the route's: [0] the whole path, then each group
    std::vector<std::string> others;   // no route: the methods that would do, each once, in route order
  };
  Found Find(std::string_view method, std::string_view path) const;

 private:
  struct Entry {
    std::string method;
    RoutePattern pattern;
  };
  std::vector<Entry> entries_;
};

}  // namespace varkel::hub
