// Goods, packaging and barcodes as JSON objects with named fields, to and
// from the tool's exchange lines. Uploads are checked whole before anything
// is written: a field the line cannot carry faithfully is refused
// (Refused `unfaithful_field`) naming the field, the item and the character.
// Read-outs are taken apart into objects that hold every value of the line;
// a line that cannot be is refused as `unreadable_output`.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkel::hub {

// An upload's JSON body. An amount (a `price`) sent as a JSON number keeps
// the number's own text, as a string: `4.20` stays "4.20", `1e23` "1e23",
// where a double would give 4.2 and 9.999999999999999e+22. Throws
// nlohmann::json::exception as nlohmann::json::parse does.
nlohmann::json ParseUpload(std::string_view body);

// Exchange files for commands 1, 16 and 12 from a JSON array of items; every
// line ends with CR LF. A JSON number for an amount must be whole (the text
// of any other is kept only by ParseUpload). Throws Refused: `bad_request`
// for items that are not an array, `unfaithful_field` for an item at fault.
std::string GoodsFile(const nlohmann::json& items);
std::string PackagingFile(const nlohmann::json& items);
std::string BarcodesFile(const nlohmann::json& items);

// Read-out files of commands 3, 2, 9 and 11 as JSON arrays of objects.
nlohmann::json PriceListItems(std::string_view file);
nlohmann::json SalesItems(std::string_view file);
nlohmann::json PackagingSalesItems(std::string_view file);
nlohmann::json BarcodeItems(std::string_view file);

// A line's `count` fields as ReadOutFields cuts them: views into the line
// when it holds no surplus separator, as all but a rare name's do; else
// ReadOutFields's own, kept in `merged`, which the views then point into.
// Nothing when ReadOutFields gives nothing.
std::optional<std::vector<std::string_view>> ReadOutViews(std::string_view line, size_t count, size_t free_field,
                                                          std::optional<std::vector<std::string>>& merged);

// Counts the lines of an exchange-file body, for a job's progress.
size_t CountLines(std::string_view file);

}  // namespace varkel::hub
