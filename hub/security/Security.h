// Who may call the hub. Without a token the hub serves loopback callers
// only, and refuses a request whose Host is not a loopback name (a page that
// rebinds its own name to 127.0.0.1 gets nothing). With a token, every API
// request carries it as a bearer token; a named origin's preflight, which a
// browser sends without it, is let through. A browser's cross-origin request
// is served only for the origins the settings name, and so is an API request
// a browser marks as coming from another site (an <img> or a link carries no
// Origin, but does carry Sec-Fetch-Site). The metrics are held to the API's
// rules; the health answer needs no token from a caller on this machine (a
// monitor that asks whether the hub is up), but does from anywhere else.
//
// Each token has a name and rights: the registers it reaches and the
// operations it may do there. A request is done in its token's name; the
// routes ask Allows() (or Forbidden()) before they touch a register. The
// single `token` of the settings is a token named "token" with every right.
// Without any token, every caller that gets through is allowed everything.
//
// A refusal names its kind (`unauthorized`, `forbidden`, `host_not_allowed`,
// ...); the status it is answered with is the edge's (api/Statuses.h).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Settings.h"

namespace varkel::hub {

struct Refusal {
  std::string code;  // its kind
  std::string message;
};

struct Caller {
  std::string path;
  std::string host;           // the Host header
  std::string origin;         // the Origin header, empty when none
  std::string authorization;  // the Authorization header
  std::string method;
  std::string fetch_site;      // the Sec-Fetch-Site header, empty when none
  bool from_loopback = false;  // the connection's peer address is a loopback one
};

// A token's rights, its register patterns resolved against the groups.
struct Rights {
  std::string name;
  std::string secret;
  bool every_register = false;
  std::set<std::string> registers;
  std::set<Operation> operations;

  bool Allows(const std::string& register_id, Operation operation) const;
};

// The settings' tokens: the single `token` first (every right), then the named ones.
std::vector<Rights> RightsOf(const Settings& settings);

class Gate {
 public:
  Gate(std::vector<Rights> tokens, std::vector<std::string> allowed_origins);
  // One token with every right, or (empty) none.
  Gate(std::string token, std::vector<std::string> allowed_origins);

  // Nothing when the request may go on.
  std::optional<Refusal> Check(const Caller& caller) const;
  // True when the response should carry CORS headers for this origin.
  bool CrossOriginAllowed(const std::string& origin) const;
  // A named origin's CORS preflight, answered without a token.
  bool Preflight(const Caller& caller) const;

  // The token an Authorization header carries ("Bearer <token>"), compared
  // with every token alike whichever matches; nothing when none does.
  const Rights* Holder(const std::string& authorization) const;
  // The name a request is done in: its token's, "" when the hub has none.
  std::string CallerName(const std::string& authorization) const;
  // Whether the request's token may do `operation` on the register (true
  // for everything when the hub has no token).
  bool Allows(const std::string& authorization, const std::string& register_id, Operation operation) const;
  // Whether it may do `operation` on every register, whichever there are.
  bool EveryRegister(const std::string& authorization, Operation operation) const;
  // `forbidden`, naming the operation and the register, or nothing.
  std::optional<Refusal> Forbidden(const std::string& authorization, const std::string& register_id,
                                   Operation operation) const;

 private:
  std::vector<Rights> tokens_;
  std::vector<std::string> origins_;
};

// Compares without leaking through timing where the two differ.
bool SameSecret(const std::string& a, const std::string& b);

// "127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1", "localhost" -> "localhost";
// what is not a name and a port is given whole.
std::string HostName(const std::string& host_header);

}  // namespace varkel::hub
