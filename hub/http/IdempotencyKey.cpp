#include "http/IdempotencyKey.h"

#include <algorithm>

namespace varkel::hub {
namespace {

constexpr size_t kMaxKey = 255;

bool TokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == ':' || c == '-';
}

}  // namespace

std::optional<std::string> ParseIdempotencyKey(std::string_view value) {
  // Optional white space around a field value is not part of it.
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    // sf-string: printable ASCII, with \" and \\ the only escapes.
    std::string key;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
      char c = value[i];
      if (c < 0x20 || c > 0x7e || c == '"') return std::nullopt;
      if (c == '\\') {
        if (i + 2 >= value.size()) return std::nullopt;
        c = value[++i];
        if (c != '"' && c != '\\') return std::nullopt;
      }
      key += c;
    }
    if (key.empty() || key.size() > kMaxKey) return std::nullopt;
    return key;
  }
  if (value.empty() || value.size() > kMaxKey || !std::all_of(value.begin(), value.end(), TokenChar)) {
    return std::nullopt;
  }
  return std::string(value);
}

std::string CallersKey(std::string_view caller, std::string_view key) {
  if (caller.empty()) return std::string(key);
  // A line feed is in no key that parses, nor in a caller's name.
  return std::string(caller) + "\n" + std::string(key);
}

}  // namespace varkel::hub
