// The hub's OpenAPI document (docs/openapi.json) as a checker of real
// answers: the route and method must be documented, the status listed for
// them, and a JSON body must match the documented schema (types, required
// fields, no undocumented fields, enums), so the document cannot drift from
// the hub without a test failing.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varkel::testkit {

class OpenApi {
 public:
  OpenApi();  // reads docs/openapi.json of the source tree

  // The problems found in one answer; empty when it matches the document.
  // `path` is the request's path without its query.
  std::vector<std::string> Check(const std::string& method, const std::string& path, int status,
                                 const std::string& content_type, const std::string& body) const;

  const nlohmann::json& Document() const { return doc_; }

 private:
  void CheckValue(const nlohmann::json& schema, const nlohmann::json& value, const std::string& where,
                  std::vector<std::string>& problems) const;
  const nlohmann::json& Resolve(const nlohmann::json& schema) const;

  nlohmann::json doc_;
};

}  // namespace varkel::testkit
