// The one exception of the hub: a refusal that becomes an HTTP answer. It
// carries the status, a stable machine-readable code, a message in plain
// words and, where it helps, the field, the item and the character at fault.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace varkel::hub {

class HubError : public std::runtime_error {
 public:
  HubError(int status, std::string code, const std::string& message, nlohmann::json where = nullptr)
      : std::runtime_error(message), status_(status), code_(std::move(code)), where_(std::move(where)) {}

  int Status() const { return status_; }
  const std::string& Code() const { return code_; }
  // {"field": ..., "item": ..., "character": ...} or null.
  const nlohmann::json& Where() const { return where_; }

  // The answer's body: {"error": {"code", "message", and the place}}.
  nlohmann::json Body() const;

 private:
  int status_;
  std::string code_;
  nlohmann::json where_;
};

inline nlohmann::json HubError::Body() const {
  nlohmann::json error = {{"code", code_}, {"message", what()}};
  if (where_.is_object()) {
    for (const auto& [key, value] : where_.items()) error[key] = value;
  }
  return {{"error", error}};
}

}  // namespace varkel::hub
