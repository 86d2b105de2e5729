// A refusal by the hub's rooms below the edge: its kind ("queue_full",
// "stopping", "unknown_register", ...), a message in plain words and, where
// it helps, the field, the item and the character at fault. The HTTP status
// a kind is answered with is chosen at the edge alone (api/Requests.h);
// HubError, which carries its status, is the edge's own.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace varkel::hub {

class Refused : public std::runtime_error {
 public:
  Refused(std::string kind, const std::string& message, nlohmann::json where = nullptr)
      : std::runtime_error(message), kind_(std::move(kind)), where_(std::move(where)) {}

  const std::string& Kind() const { return kind_; }
  // {"field": ..., "item": ..., "character": ...} or null.
  const nlohmann::json& Where() const { return where_; }

  // The answer's body: {"error": {"code", "message", and the place}}.
  nlohmann::json Body() const {
    nlohmann::json error = {{"code", kind_}, {"message", what()}};
    if (where_.is_object()) {
      for (const auto& [key, value] : where_.items()) error[key] = value;
    }
    return {{"error", error}};
  }

 private:
  std::string kind_;
  nlohmann::json where_;
};

}  // namespace varkel::hub
