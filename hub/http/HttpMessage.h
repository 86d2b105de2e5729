// An HTTP request and its answer as the hub's handlers see them: plain
// strings, no HTTP library's types. The request's path and query come
// percent-decoded ('+' is a space in the query only); header names compare
// without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varkel::hub {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;                // "GET", "POST", ... as sent
  std::string path;                  // decoded, without the query
  std::vector<std::string> matches;  // the route's pattern: [0] the whole path, then each group
  HttpFields query;                  // decoded, in the order sent
  HttpFields headers;                // in the order sent
  std::string body;
  bool from_loopback = false;  // the caller's address is a loopback one
  std::string peer;            // the caller's IP address

  // The first header of that name; "" when there is none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  bool HasParam(std::string_view name) const;
  // The first query parameter of that name; "" when there is none.
  std::string Param(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HttpFields headers;
  std::string body;

  // Replaces a header of the same name.
  void SetHeader(std::string_view name, std::string value);
  void SetContent(std::string content, std::string type);
  std::string Header(std::string_view name) const;
};

// Splits a request target ("/path?query") into `request`'s path and query,
// decoded. False when it cannot be read: it does not start with '/', or a '%'
// is not followed by two hex digits.
bool ParseTarget(std::string_view target, HttpRequest& request);

}  // namespace varkel::hub
