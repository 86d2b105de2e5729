// An answer that is one list, {"<key>":[item,...]}, written as JSON text
// item by item. Each item's tree is freed as soon as its text is out, and
// no tree of the whole answer is ever built: a listing of many large jobs
// needs the room of its text and of one job's tree, not of two copies of
// every tree besides. The text is byte for byte what dumping the whole
// tree would give, as every answer is dumped: compact, UTF-8 kept as it is,
// an invalid byte replaced by U+FFFD.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace varkel::hub {

// The text of one JSON value, as every answer's.
std::string JsonText(const nlohmann::json& value);

// The text of {"<key>": items}; `items` is left empty.
std::string ListText(std::string_view key, std::vector<nlohmann::json>&& items);

}  // namespace varkel::hub
