#include "sync/SyncInput.h"

#include <algorithm>
#include <cstdlib>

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

// An upload line's field as its JSON value: left out when empty.
void PutNumber(json& item, const char* name, const std::string& text) {
  if (text.empty()) return;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  item[name] = *end == '\0' ? json(n) : json(PlainFromFile(text));
}

void PutFlag(json& item, const char* name, const std::string& text) {
  if (!text.empty()) item[name] = text == "1";
}

json GoodsLine(const std::vector<std::string>& v) {
  const auto at = [&](const LineField& f) -> const std::string& { return v[static_cast<size_t>(f.position - 1)]; };
  json item = json::object();
  PutNumber(item, "plu", at(goods::kPlu));
  item["name"] = NameFromFile(at(goods::kName));
  if (!at(goods::kBarcode).empty()) item["barcode"] = PlainFromFile(at(goods::kBarcode));
  if (!at(goods::kPrice).empty()) item["price"] = PlainFromFile(at(goods::kPrice));
  PutFlag(item, "fixed_price", at(goods::kFixedPrice));
  PutFlag(item, "whole_quantities", at(goods::kWholeQuantities));
  PutNumber(item, "group", at(goods::kGroup));
  PutNumber(item, "vat", at(goods::kVat));
  PutNumber(item, "packaging", at(goods::kPackaging));
  if (!at(goods::kDelete).empty()) item["delete"] = true;
  return item;
}

json BarcodesLine(const std::vector<std::string>& v) {
  json item = json::object();
  PutNumber(item, "plu", v[static_cast<size_t>(barcodes::kPlu.position - 1)]);
  json codes = json::array();
  const std::string& joined = v[static_cast<size_t>(barcodes::kCodes.position - 1)];
  for (size_t from = 0; from <= joined.size() && !joined.empty();) {
    const size_t to = std::min(joined.find(barcodes::kCodeSeparator, from), joined.size());
    codes.push_back(PlainFromFile(joined.substr(from, to - from)));
    from = to + barcodes::kCodeSeparator.size();
  }
  item["barcodes"] = codes;
  if (!v[static_cast<size_t>(barcodes::kDelete.position - 1)].empty()) item["delete"] = true;
  return item;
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
    const auto v = ReadOutFields(line, static_cast<size_t>(count), static_cast<size_t>(free - 1));
    if (!v) {
      throw Refused("unfaithful_field", "line " + std::to_string(n) + " of the file cannot be read",
                    json{{"field", ""}, {"item", n}});
    }
    items.push_back(goods ? GoodsLine(*v) : BarcodesLine(*v));
  }
  return DesiredOf(kind, std::move(items), delete_missing);
}

}  // namespace varkel::hub
