#include "OpenApi.h"

#include <algorithm>
#include <fstream>
#include <regex>

namespace varkel::testkit {

using nlohmann::json;

OpenApi::OpenApi() {
  std::ifstream in(std::string(VARKEL_SOURCE_DIR) + "/docs/openapi.json");
  // parse throws when the file is absent or malformed, so a checker without a document cannot come
  // into being.
  doc_ = json::parse(in);
}

// Follows references until a schema without one is reached: "#/components/schemas/Job" leads to
// the entry "Job". The target must exist in the document, and references must not form a circle.
// The result refers into the document or to the argument, so it is not a copy.
const json& OpenApi::Resolve(const json& schema) const {
  if (!schema.contains("$ref")) return schema;
  const std::string ref = schema["$ref"];
  const std::string prefix = "#/components/schemas/";
  return Resolve(doc_["components"]["schemas"][ref.substr(prefix.size())]);
}

void OpenApi::CheckValue(const json& raw, const json& value, const std::string& where,
                         std::vector<std::string>& problems) const {
  const json& schema = Resolve(raw);
  if (schema.contains("oneOf")) {
    for (const auto& option : schema["oneOf"]) {
      std::vector<std::string> inner;
      CheckValue(option, value, where, inner);
      if (inner.empty()) return;
    }
    problems.push_back(where + ": matches none of the documented forms");
    return;
  }
  if (value.is_null()) {
    // An enum binds null too (OpenAPI 3.0.3): a validating client refuses a
    // null that its enum leaves out, whatever nullable says.
    if (!schema.value("nullable", false)) {
      problems.push_back(where + ": null is not documented");
    } else if (schema.contains("enum") &&
               std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
      problems.push_back(where + ": null is not among the documented values");
    }
    return;
  }
  const std::string type = schema.value("type", "");
  const bool ok = type.empty() || (type == "object" && value.is_object()) || (type == "array" && value.is_array()) ||
                  (type == "string" && value.is_string()) || (type == "integer" && value.is_number_integer()) ||
                  (type == "number" && value.is_number()) || (type == "boolean" && value.is_boolean());
  if (!ok) {
    problems.push_back(where + ": " + value.type_name() + " where the document says " + type);
    return;
  }
  if (schema.contains("enum") &&
      std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
    problems.push_back(where + ": " + value.dump() + " is not among the documented values");
  }
  if (type == "object") {
    for (const auto& name : schema.value("required", json::array())) {
      if (!value.contains(name.get<std::string>())) problems.push_back(where + ": lacks " + name.get<std::string>());
    }
    const json properties = schema.value("properties", json::object());
    for (const auto& [key, item] : value.items()) {
      if (properties.contains(key)) {
        CheckValue(properties[key], item, where + "." + key, problems);
      } else if (schema.contains("additionalProperties") && schema["additionalProperties"] == false) {
        problems.push_back(where + ": " + key + " is not documented");
      }
    }
  }
  if (type == "array" && schema.contains("items")) {
    for (size_t i = 0; i < value.size(); ++i) {
      CheckValue(schema["items"], value[i], where + "[" + std::to_string(i) + "]", problems);
    }
  }
}

std::vector<std::string> OpenApi::Check(const std::string& method, const std::string& path, int status,
                                        const std::string& content_type, const std::string& body) const {
  std::vector<std::string> problems;
  std::string lower = method;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const json* operation = nullptr;
  for (const auto& [templ, item] : doc_["paths"].items()) {
    // Turns each placeholder into one path segment: "/a/{id}" becomes "^/a/[^/]+$", which matches
    // "/a/7" but not "/a/7/b".
    const std::string pattern = "^" + std::regex_replace(templ, std::regex(R"(\{[^}]+\})"), "[^/]+") + "$";
    if (std::regex_match(path, std::regex(pattern)) && item.contains(lower)) {
      // A literal route wins over a template that also matches.
      if (operation == nullptr || templ.find('{') == std::string::npos) operation = &item[lower];
    }
  }
  if (operation == nullptr) return {method + " " + path + " is not documented"};
  const std::string code = std::to_string(status);
  if (!(*operation)["responses"].contains(code)) {
    return {method + " " + path + ": status " + code + " is not documented"};
  }
  const json& response = (*operation)["responses"][code];
  // A response documented without content ends the check here, so its body is not looked at.
  if (!response.contains("content")) return problems;
  // Drops parameters: "application/json; charset=utf-8" is looked up as "application/json".
  const std::string media = content_type.substr(0, content_type.find(';'));
  if (!response["content"].contains(media)) {
    return {method + " " + path + " " + code + ": content type " + media + " is not documented"};
  }
  if (media == "application/json") {
    json value;
    try {
      value = json::parse(body);
    } catch (const json::exception&) {
      return {method + " " + path + " " + code + ": the body is not JSON"};
    }
    CheckValue(response["content"][media]["schema"], value, method + " " + path + " " + code, problems);
  }
  return problems;
}

}  // namespace varkel::testkit
