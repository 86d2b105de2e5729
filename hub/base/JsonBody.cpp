#include "base/JsonBody.h"

#include <algorithm>
#include <string>

#include "base/Refused.h"

namespace varkel::hub {

namespace {

// The deepest nesting of arrays and objects, counted outside strings, up to
// `bound` + 1. Linear, and builds nothing: the parser's own depth callback
// would, and rescans an array at each object that closes in it.
int Depth(std::string_view text, int bound) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size() && deepest <= bound; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

nlohmann::json ParseJsonBody(std::string_view body, int max_depth, JsonParser parse) {
  if (Depth(body, max_depth) > max_depth) {
    throw Refused("bad_json", "the body nests arrays and objects deeper than " + std::to_string(max_depth) + " levels");
  }
  try {
    return parse != nullptr ? parse(body) : nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    throw Refused("bad_json", std::string("the body is not JSON in UTF-8: ") + e.what());
  }
}

}  // namespace varkel::hub
