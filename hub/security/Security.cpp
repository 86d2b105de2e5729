#include "security/Security.h"

#include <algorithm>
#include <string_view>

#include "base/Settings.h"

namespace varkel::hub {

namespace {

const std::set<Operation> kEveryOperation = {Operation::kRead, Operation::kGoods, Operation::kBarcodes,
                                             Operation::kPackaging};

std::vector<Rights> SingleToken(std::string token) {
  if (token.empty()) return {};
  return {Rights{"token", std::move(token), true, {}, kEveryOperation}};
}

}  // namespace

bool Rights::Allows(const std::string& register_id, Operation operation) const {
  return operations.contains(operation) && (every_register || registers.contains(register_id));
}

std::vector<Rights> RightsOf(const Settings& settings) {
  std::vector<Rights> all = SingleToken(settings.token);
  for (const TokenSettings& t : settings.tokens) {
    Rights rights{t.name, t.token, false, {}, t.operations};
    for (const std::string& pattern : t.registers) {
      if (pattern == "*") rights.every_register = true;
      const auto group =
          pattern.ends_with("/*") ? settings.groups.find(pattern.substr(0, pattern.size() - 2)) : settings.groups.end();
      if (group != settings.groups.end()) {
        rights.registers.insert(group->second.begin(), group->second.end());
      } else {
        rights.registers.insert(pattern);
      }
    }
    all.push_back(std::move(rights));
  }
  return all;
}

Gate::Gate(std::vector<Rights> tokens, std::vector<std::string> allowed_origins)
    : tokens_(std::move(tokens)), origins_(std::move(allowed_origins)) {}

Gate::Gate(std::string token, std::vector<std::string> allowed_origins)
    : Gate(SingleToken(std::move(token)), std::move(allowed_origins)) {}

bool SameSecret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i % std::max<size_t>(b.size(), 1)]);
  return diff == 0 && !b.empty();
}

// What follows a host name in a Host header: nothing, or ':' and a port.
bool PortOrNothing(std::string_view rest) {
  if (rest.empty()) return true;
  return rest.front() == ':' && std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string HostName(const std::string& host_header) {
  // Anything else is given whole, and so names no loopback address.
  if (!host_header.empty() && host_header.front() == '[') {
    const size_t end = host_header.find(']');
    if (end == std::string::npos || !PortOrNothing(std::string_view(host_header).substr(end + 1))) return host_header;
    return host_header.substr(1, end - 1);
  }
  const size_t colon = host_header.find(':');
  if (colon == std::string::npos || !PortOrNothing(std::string_view(host_header).substr(colon))) return host_header;
  return host_header.substr(0, colon);
}

bool Gate::CrossOriginAllowed(const std::string& origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool Gate::Preflight(const Caller& caller) const {
  return caller.method == "OPTIONS" && CrossOriginAllowed(caller.origin);
}

const Rights* Gate::Holder(const std::string& authorization) const {
  const std::string prefix = "Bearer ";
  if (authorization.rfind(prefix, 0) != 0) return nullptr;
  const std::string presented = authorization.substr(prefix.size());
  // Every token is compared, so that the time taken tells nothing of which
  // one (or how much of one) matched.
  const Rights* found = nullptr;
  for (const Rights& rights : tokens_) {
    if (SameSecret(presented, rights.secret)) found = &rights;
  }
  return found;
}

std::string Gate::CallerName(const std::string& authorization) const {
  const Rights* holder = Holder(authorization);
  return holder ? holder->name : "";
}

bool Gate::Allows(const std::string& authorization, const std::string& register_id, Operation operation) const {
  if (tokens_.empty()) return true;
  const Rights* holder = Holder(authorization);
  return holder != nullptr && holder->Allows(register_id, operation);
}

bool Gate::EveryRegister(const std::string& authorization, Operation operation) const {
  if (tokens_.empty()) return true;
  const Rights* holder = Holder(authorization);
  return holder != nullptr && holder->every_register && holder->operations.contains(operation);
}

std::optional<Refusal> Gate::Forbidden(const std::string& authorization, const std::string& register_id,
                                       Operation operation) const {
  if (Allows(authorization, register_id, operation)) return std::nullopt;
  return Refusal{"forbidden", "the token \"" + CallerName(authorization) + "\" has no right to \"" +
                                  OperationName(operation) + "\" on register \"" + register_id + "\""};
}

std::optional<Refusal> Gate::Check(const Caller& caller) const {
  if (tokens_.empty() && !IsLoopback(HostName(caller.host))) {
    return Refusal{"host_not_allowed", "this hub answers requests addressed to a loopback name only"};
  }
  if (!caller.origin.empty() && !CrossOriginAllowed(caller.origin) && caller.origin != "http://" + caller.host &&
      caller.origin != "https://" + caller.host) {
    return Refusal{"origin_not_allowed", "requests from " + caller.origin + " are not allowed"};
  }
  const bool api = caller.path.rfind("/api/", 0) == 0 || caller.path == "/metrics";
  if (api && (caller.fetch_site == "cross-site" || caller.fetch_site == "same-site") &&
      !CrossOriginAllowed(caller.origin)) {
    return Refusal{"cross_site_not_allowed", "requests from other sites' pages are not allowed"};
  }
  if (Preflight(caller)) return std::nullopt;
  const bool local_health = caller.path == "/api/v1/health" && caller.from_loopback;
  if (!tokens_.empty() && api && !local_health && Holder(caller.authorization) == nullptr) {
    return Refusal{"unauthorized", "this hub needs its token: Authorization: Bearer <token>"};
  }
  return std::nullopt;
}

}  // namespace varkel::hub
