#include "Security.h"

#include <algorithm>

#include "Settings.h"

namespace varkel::hub {

Gate::Gate(std::string token, std::vector<std::string> allowed_origins)
    : token_(std::move(token)), origins_(std::move(allowed_origins)) {}

bool SameSecret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i % std::max<size_t>(b.size(), 1)]);
  return diff == 0 && !b.empty();
}

std::string HostName(const std::string& host_header) {
  if (!host_header.empty() && host_header.front() == '[') {
    const size_t end = host_header.find(']');
    return end == std::string::npos ? host_header : host_header.substr(1, end - 1);
  }
  const size_t colon = host_header.find(':');
  return colon == std::string::npos ? host_header : host_header.substr(0, colon);
}

bool Gate::CrossOriginAllowed(const std::string& origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

std::optional<Refusal> Gate::Check(const Caller& caller) const {
  if (token_.empty() && !IsLoopback(HostName(caller.host))) {
    return Refusal{403, "host_not_allowed", "this hub answers requests addressed to a loopback name only"};
  }
  if (!caller.origin.empty() && !CrossOriginAllowed(caller.origin) && caller.origin != "http://" + caller.host &&
      caller.origin != "https://" + caller.host) {
    return Refusal{403, "origin_not_allowed", "requests from " + caller.origin + " are not allowed"};
  }
  const bool api = caller.path.rfind("/api/", 0) == 0;
  if (!token_.empty() && api) {
    const std::string prefix = "Bearer ";
    const std::string& auth = caller.authorization;
    if (auth.rfind(prefix, 0) != 0 || !SameSecret(auth.substr(prefix.size()), token_)) {
      return Refusal{401, "unauthorized", "this hub needs its token: Authorization: Bearer <token>"};
    }
  }
  return std::nullopt;
}

}  // namespace varkel::hub
