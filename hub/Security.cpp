#include "Security.h"

#include <algorithm>
#include <string_view>

#include "Settings.h"

namespace varkel::hub {

Gate::Gate(std::string token, std::vector<std::string> allowed_origins)
    : token_(std::move(token)), origins_(std::move(allowed_origins)) {}

// The number of rounds follows a alone, so Holder passes the presented text first and the stored
// secret second. The index into b wraps: "abcabc" against "abc" finds no differing byte, and only
// the size test sets diff. The max keeps an empty b from causing a division by zero.
bool SameSecret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i % std::max<size_t>(b.size(), 1)]);
  return diff == 0 && !b.empty();
}

// What follows a host name in a Host header: nothing, or ':' and a port.
bool PortOrNothing(std::string_view rest) {
  if (rest.empty()) return true;
  // A lone ':' passes too, and the number's range is not checked.
  return rest.front() == ':' && std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string HostName(const std::string& host_header) {
  // Anything else is given whole, and so names no loopback address.
  if (!host_header.empty() && host_header.front() == '[') {
    const size_t end = host_header.find(']');
    // For "[::1]:80" the bracket closes at index 4, ":80" passes as a port, and the three
    // characters between the brackets are returned.
    if (end == std::string::npos || !PortOrNothing(std::string_view(host_header).substr(end + 1))) return host_header;
    return host_header.substr(1, end - 1);
  }
  const size_t colon = host_header.find(':');
  if (colon == std::string::npos || !PortOrNothing(std::string_view(host_header).substr(colon))) return host_header;
  return host_header.substr(0, colon);
}

bool Gate::CrossOriginAllowed(const std::string& origin) const {
  // An exact text match, so scheme, port and letter case all count.
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool Gate::Preflight(const Caller& caller) const {
  return caller.method == "OPTIONS" && CrossOriginAllowed(caller.origin);
}

std::optional<Refusal> Gate::Check(const Caller& caller) const {
  if (token_.empty() && !IsLoopback(HostName(caller.host))) {
    return Refusal{403, "host_not_allowed", "this hub answers requests addressed to a loopback name only"};
  }
  if (!caller.origin.empty() && !CrossOriginAllowed(caller.origin) && caller.origin != "http://" + caller.host &&
      caller.origin != "https://" + caller.host) {
    return Refusal{403, "origin_not_allowed", "requests from " + caller.origin + " are not allowed"};
  }
  const bool api = caller.path.rfind("/api/", 0) == 0 || caller.path == "/metrics";
  if (api && (caller.fetch_site == "cross-site" || caller.fetch_site == "same-site") &&
      !CrossOriginAllowed(caller.origin)) {
    return Refusal{403, "cross_site_not_allowed", "requests from other sites' pages are not allowed"};
  }
  if (Preflight(caller)) return std::nullopt;
  const bool local_health = caller.path == "/api/v1/health" && caller.from_loopback;
  if (!token_.empty() && api && !local_health) {
    const std::string prefix = "Bearer ";
    const std::string& auth = caller.authorization;
    if (auth.rfind(prefix, 0) != 0 || !SameSecret(auth.substr(prefix.size()), token_)) {
      return Refusal{401, "unauthorized", "this hub needs its token: Authorization: Bearer <token>"};
    }
  }
  return std::nullopt;
}

}  // namespace varkel::hub
