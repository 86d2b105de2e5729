// What an observer hears of a request answered with a status of 400 or
// more: enough for a log line, nothing a caller sent but its method and path.
#pragma once

#include <string>

namespace varkel::hub {

struct RefusalNews {
  std::string method;
  std::string path;  // decoded, without the query
  int status = 0;
  std::string code;     // the answer's error code, or a failed job's kind of failure
  std::string address;  // the caller's IP address
};

}  // namespace varkel::hub
