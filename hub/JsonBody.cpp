#include "JsonBody.h"

#include <string>

#include "HubError.h"

namespace varkel::hub {

nlohmann::json ParseJsonBody(std::string_view body, int max_depth) {
  using nlohmann::json;
  const auto deeper = [](int depth) {
    return HubError(400, "bad_json",
                    "the body nests arrays and objects deeper than " + std::to_string(depth) + " levels");
  };
  // The parser calls back as each array or object opens, `depth` counting
  // those around it; stopping there builds nothing deeper.
  const json::parser_callback_t bound = [&](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::array_start || event == json::parse_event_t::object_start) &&
        depth >= max_depth) {
      throw deeper(max_depth);
    }
    return true;
  };
  try {
    return json::parse(body.begin(), body.end(), bound);
  } catch (const json::exception& e) {
    throw HubError(400, "bad_json", std::string("the body is not JSON in UTF-8: ") + e.what());
  }
}

}  // namespace varkel::hub
