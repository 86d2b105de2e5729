#include "sync/SyncInput.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "exchange/FileText.h"
#include "sync/GoodsDiff.h"
#include "base/Refused.h"
#include "base/JsonBody.h"
#include "exchange/Records.h"
#include "format/ExchangeLine.h"
#include "format/Layouts.h"
#include "format/LineEnds.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

[[noreturn]] void BadRequest(const std::string& message, const std::string& field) {
  throw Refused("bad_request", message, json{{"field", field}});
}

// A file line names every field: an empty one holds what the upload of
// that line would leave there (no text, "0", 0, an open price, fractional
// quantities), so that a sync from a file wants what its upload writes.
json NumberOf(std::string_view field) {
  if (field.empty()) return 0;
  const std::string text(field);  // strtol's own reading: its spaces, signs and bounds
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' ? json(n) : json(PlainFromFile(text));
}

using Fields = std::vector<std::string_view>;

json GoodsLine(const Fields& v) {
  const auto at = [&](const LineField& f) { return v[static_cast<size_t>(f.position - 1)]; };
  // Member by member into the object's own map: a file of 10,000 lines.
  json item = json::object();
  json::object_t& o = item.get_ref<json::object_t&>();
  if (!at(goods::kPlu).empty()) o.emplace("plu", NumberOf(at(goods::kPlu)));
  o.emplace("name", NameFromFile(at(goods::kName)));
  o.emplace("barcode", PlainFromFile(at(goods::kBarcode)));
  o.emplace("price", at(goods::kPrice).empty() ? "0" : PlainFromFile(at(goods::kPrice)));
  o.emplace("fixed_price", at(goods::kFixedPrice) == "1");
  o.emplace("whole_quantities", at(goods::kWholeQuantities) == "1");
  o.emplace("group", NumberOf(at(goods::kGroup)));
  o.emplace("vat", NumberOf(at(goods::kVat)));
  o.emplace("packaging", NumberOf(at(goods::kPackaging)));
  if (!at(goods::kDelete).empty()) o.emplace("delete", true);
  return item;
}

json BarcodesLine(const Fields& v) {
  json item = json::object();
  const std::string_view plu = v[static_cast<size_t>(barcodes::kPlu.position - 1)];
  if (!plu.empty()) item["plu"] = NumberOf(plu);
  json codes = json::array();
  const std::string_view joined = v[static_cast<size_t>(barcodes::kCodes.position - 1)];
  for (size_t from = 0; from <= joined.size() && !joined.empty();) {
    const size_t to = std::min(joined.find(barcodes::kCodeSeparator, from), joined.size());
    codes.push_back(PlainFromFile(joined.substr(from, to - from)));
    from = to + barcodes::kCodeSeparator.size();
  }
  item["barcodes"] = codes;
  if (!v[static_cast<size_t>(barcodes::kDelete.position - 1)].empty()) item["delete"] = true;
  return item;
}

// A price is compared as an amount, so a text that is none could never
// be read back equal: an empty one included, since a price is no text
// ("" clears only a text; null clears any field, a price too).
void RefuseNonAmounts(const json& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const auto price = items[i].find("price");
    if (price == items[i].end() || !price->is_string() || IsAmount(price->get<std::string>())) continue;
    throw Refused("unfaithful_field",
                  "item " + std::to_string(i + 1) +
                      ", field \"price\": must be an amount, e.g. \"4.20\" (null clears it: an open price)",
                  json{{"field", "price"}, {"item", i + 1}});
  }
}

}  // namespace

const char* KindKey(SyncKind kind) { return kind == SyncKind::kGoods ? "goods" : "barcodes"; }

std::string UploadFileOf(SyncKind kind, const json& items) {
  return kind == SyncKind::kGoods ? GoodsFile(items) : BarcodesFile(items);
}

json DesiredOf(SyncKind kind, json items, bool delete_missing) {
  const char* key = KindKey(kind);
  if (!items.is_array()) BadRequest(std::string("\"") + key + "\" must be an array of items", key);
  for (size_t i = 0; i < items.size(); ++i) {
    const json& item = items[i];
    if (item.is_object() && item.contains("delete")) {
      if (item["delete"] == true) {
        throw Refused("bad_request",
                      "item " + std::to_string(i + 1) +
                          " deletes: a desired state lists what the register is to hold (leave an item out and "
                          "set \"delete_missing\" to delete it)",
                      json{{"field", "delete"}, {"item", i + 1}});
      }
      items[i].erase("delete");
    }
  }
  UploadFileOf(kind, items);  // refuses what the upload could not write
  if (kind == SyncKind::kGoods) RefuseNonAmounts(items);
  RefuseDuplicates(items);
  return {{key, std::move(items)}, {"delete_missing", delete_missing}};
}

json DesiredFromJson(SyncKind kind, const std::string& body) {
  const char* key = KindKey(kind);
  const json parsed = ParseJsonBody(body, kMaxJsonDepth, &ParseUpload);
  if (!parsed.is_object() || !parsed.contains(key)) {
    BadRequest(std::string("the body needs \"") + key + "\": an array of items", key);
  }
  bool delete_missing = false;
  for (const auto& [name, value] : parsed.items()) {
    if (name == "delete_missing") {
      if (!value.is_boolean()) BadRequest("\"delete_missing\" must be true or false", name);
      delete_missing = value.get<bool>();
    } else if (name != key) {
      BadRequest("unknown field \"" + name + "\"", name);
    }
  }
  return DesiredOf(kind, parsed[key], delete_missing);
}

json DesiredFromFile(SyncKind kind, const std::string& file, bool delete_missing) {
  const bool goods = kind == SyncKind::kGoods;
  const int count = goods ? goods::kFields : barcodes::kFields;
  const int free = goods ? goods::kName.position : barcodes::kCodes.position;
  json items = json::array();
  size_t n = 0;
  for (const auto line : LineViews(file)) {
    ++n;
    std::optional<std::vector<std::string>> merged;
    const auto v = ReadOutViews(line, static_cast<size_t>(count), static_cast<size_t>(free - 1), merged);
    if (!v) {
      throw Refused("unfaithful_field", "line " + std::to_string(n) + " of the file cannot be read",
                    json{{"field", ""}, {"item", n}});
    }
    items.push_back(goods ? GoodsLine(*v) : BarcodesLine(*v));
  }
  return DesiredOf(kind, std::move(items), delete_missing);
}

ToolRequest SyncRequestOf(json desired, SyncKind kind) {
  // Member by member, as dump() joins an object's (in the order of their
  // names): the items' text is made once.
  ToolRequest request;
  const std::string key = KindKey(kind);
  std::string text = "{";
  for (const auto& [name, value] : desired.items()) {
    if (text.size() > 1) text += ',';
    text += json(name).dump();
    text += ':';
    if (name != key) {
      text += value.dump();
      continue;
    }
    auto items = std::make_shared<std::string>(value.dump());
    text += *items;
    request.items_text = std::move(items);
  }
  text += '}';
  request.input = std::move(text);
  request.parsed_input = std::make_shared<const json>(std::move(desired));
  return request;
}

json RestoreDesired(SyncKind kind, json items, const std::string& snapshot_id, const std::string& kept) {
  const json more = kept.empty() ? json::object() : json::parse(kept, nullptr, false);
  if (kind == SyncKind::kGoods && more.is_object() && more.contains("whole_quantities") && items.is_array()) {
    std::map<long long, bool> known;
    for (const json& k : more["whole_quantities"]) known[k.at("plu").get<long long>()] = k.at("whole_quantities");
    for (json& item : items) {
      const auto found = known.find(item.value("plu", -1LL));
      if (found != known.end()) item["whole_quantities"] = found->second;
    }
  }
  json desired = DesiredOf(kind, std::move(items), true);
  desired["restored_from"] = snapshot_id;
  if (more.is_object() && more.contains("barcodes") && !more["barcodes"].empty()) {
    desired["restore_barcodes"] = more["barcodes"];
  }
  return desired;
}

}  // namespace varkel::hub
