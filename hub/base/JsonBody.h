// A request's JSON body, read with its nesting bounded before anything is
// built: unbounded, a body of nothing but brackets costs the hub about 85
// times its size in memory, for as long as it runs.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace varkel::hub {

// Deeper than any item the hub takes: {"goods": [{"barcodes": [...]}]}.
constexpr int kMaxJsonDepth = 64;

// Builds a document from text; throws nlohmann::json::exception.
using JsonParser = nlohmann::json (*)(std::string_view text);

// The body as JSON, built by `parse` (nlohmann::json::parse when none). Throws
// Refused "bad_json" when it is not JSON in UTF-8 or nests arrays and
// objects deeper than `max_depth`.
nlohmann::json ParseJsonBody(std::string_view body, int max_depth = kMaxJsonDepth, JsonParser parse = nullptr);

}  // namespace varkel::hub
