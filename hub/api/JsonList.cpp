#include "api/JsonList.h"

namespace varkel::hub {

using nlohmann::json;

std::string JsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string ListText(std::string_view key, std::vector<json>&& items) {
  std::string text = "{" + JsonText(json(key)) + ":[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += JsonText(items[i]);
    items[i] = nullptr;
  }
  items.clear();
  return text + "]}";
}

}  // namespace varkel::hub
