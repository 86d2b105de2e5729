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
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varkel::hub {

struct Refusal {
  int status;
  std::string code;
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

class Gate {
 public:
  Gate(std::string token, std::vector<std::string> allowed_origins);

  // Nothing when the request may go on.
  std::optional<Refusal> Check(const Caller& caller) const;
  // True when the response should carry CORS headers for this origin.
  bool CrossOriginAllowed(const std::string& origin) const;
  // A named origin's CORS preflight, answered without a token.
  bool Preflight(const Caller& caller) const;

 private:
  std::string token_;
  std::vector<std::string> origins_;
};

// Compares without leaking through timing where the two differ.
bool SameSecret(const std::string& a, const std::string& b);

// "127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1", "localhost" -> "localhost";
// what is not a name and a port is given whole.
std::string HostName(const std::string& host_header);

}  // namespace varkel::hub
