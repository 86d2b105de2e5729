#include "exchange/Records.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include "exchange/FileText.h"
#include "base/Refused.h"
#include "format/ExchangeLine.h"
#include "format/Layouts.h"
#include "format/LineEnds.h"
#include "format/SplitText.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

enum class Kind { kNumber, kName, kText, kPrice, kFlag, kDelete, kBarcodes };

// One named field of a JSON item and its place (1-based) in the line.
struct Field {
  const char* name;
  Kind kind;
  int position;
  bool required = false;
  long min = 0;
  long max = 65535;
};

struct Layout {
  const char* what;  // "goods", "packaging", "barcodes"
  int fields;        // fields of the line
  std::vector<Field> named;
};

// The JSON names of a line kind's fields; where each stands in the line is
// format/Layouts.h's, as the tool reads it.
const Layout& Goods() {
  static const Layout layout{"goods",
                             goods::kFields,
                             {{"plu", Kind::kNumber, goods::kPlu.position, true, 1},
                              {"name", Kind::kName, goods::kName.position},
                              {"barcode", Kind::kText, goods::kBarcode.position},
                              {"price", Kind::kPrice, goods::kPrice.position},
                              {"fixed_price", Kind::kFlag, goods::kFixedPrice.position},
                              {"whole_quantities", Kind::kFlag, goods::kWholeQuantities.position},
                              {"group", Kind::kNumber, goods::kGroup.position},
                              {"vat", Kind::kNumber, goods::kVat.position},
                              {"packaging", Kind::kNumber, goods::kPackaging.position},
                              {"delete", Kind::kDelete, goods::kDelete.position}}};
  return layout;
}

const Layout& Packaging() {
  static const Layout layout{"packaging",
                             packaging::kFields,
                             {{"number", Kind::kNumber, packaging::kNumber.position, true, 1},
                              {"name", Kind::kName, packaging::kName.position},
                              {"barcode", Kind::kText, packaging::kBarcode.position},
                              {"price", Kind::kPrice, packaging::kPrice.position},
                              {"fixed_price", Kind::kFlag, packaging::kFixedPrice.position},
                              {"delete", Kind::kDelete, packaging::kDelete.position}}};
  return layout;
}

const Layout& Barcodes() {
  static const Layout layout{"barcodes",
                             barcodes::kFields,
                             {{"plu", Kind::kNumber, barcodes::kPlu.position, true, 1},
                              {"barcodes", Kind::kBarcodes, barcodes::kCodes.position, true},
                              {"delete", Kind::kDelete, barcodes::kDelete.position}}};
  return layout;
}

[[noreturn]] void Refuse(const std::string& field, size_t item, const std::string& message,
                         const std::string& character = "") {
  json where = {{"field", field}, {"item", item}};
  if (!character.empty()) where["character"] = character;
  throw Refused("unfaithful_field", "item " + std::to_string(item) + ", field \"" + field + "\": " + message, where);
}

std::string TextOf(const json& value, const Field& field, size_t item) {
  if (!value.is_string()) Refuse(field.name, item, "must be a string");
  std::string out;
  const std::string& text = value.get_ref<const std::string&>();
  const auto refusal = field.kind == Kind::kName ? NameToFile(text, out) : PlainToFile(text, out);
  if (refusal) Refuse(field.name, item, refusal->reason, refusal->character);
  return out;
}

std::string ValueOf(const json& value, const Field& field, size_t item) {
  switch (field.kind) {
    case Kind::kNumber: {
      if (!value.is_number_integer()) Refuse(field.name, item, "must be a whole number");
      const long n = value.get<long>();
      if (n < field.min || n > field.max) {
        Refuse(field.name, item, "must be between " + std::to_string(field.min) + " and " + std::to_string(field.max));
      }
      return std::to_string(n);
    }
    case Kind::kName:
    case Kind::kText: return TextOf(value, field, item);
    case Kind::kPrice:
      // A whole number's digits are its own text; a double's are not.
      if (value.is_number_integer()) return value.dump();
      if (value.is_number()) Refuse(field.name, item, "send the amount as text, e.g. \"4.20\"");
      return TextOf(value, field, item);
    case Kind::kFlag:
      if (!value.is_boolean()) Refuse(field.name, item, "must be true or false");
      return value.get<bool>() ? "1" : "0";
    case Kind::kDelete:
      if (!value.is_boolean()) Refuse(field.name, item, "must be true or false");
      return value.get<bool>() ? "K" : "";
    case Kind::kBarcodes: {
      if (!value.is_array()) Refuse(field.name, item, "must be an array of strings");
      std::string joined;
      for (size_t i = 0; i < value.size(); ++i) {
        const std::string code = TextOf(value[i], field, item);
        if (code.find(barcodes::kCodeSeparator) != std::string::npos) {
          Refuse(field.name, item, "a barcode cannot hold \"" + std::string(barcodes::kCodeSeparator) + "\"",
                 std::string(barcodes::kCodeSeparator));
        }
        if (i > 0) joined += barcodes::kCodeSeparator;
        joined += code;
      }
      return joined;
    }
  }
  return {};
}

// Builds the document as nlohmann::json::parse does, except that a number
// given for an amount becomes its own text.
class AmountsAsWritten {
 public:
  explicit AmountsAsWritten(json& root) : dom_(root) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const std::string& text) {
    if (!AnAmount()) return dom_.number_float(value, text);
    // The parser writes the locale's decimal point where the text had '.'.
    std::string written = text;
    for (char& c : written) {
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == 'e' || c == 'E')) c = '.';
    }
    return dom_.string(written);
  }
  bool string(std::string& value) { return dom_.string(value); }
  bool binary(json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t size) {
    in_object_.push_back(true);
    return dom_.start_object(size);
  }
  bool key(std::string& name) {
    key_ = name;
    return dom_.key(name);
  }
  bool end_object() {
    in_object_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t size) {
    in_object_.push_back(false);
    return dom_.start_array(size);
  }
  bool end_array() {
    in_object_.pop_back();
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    return dom_.parse_error(position, token, e);
  }

 private:
  bool AnAmount() const {
    if (in_object_.empty() || !in_object_.back()) return false;
    for (const Layout* layout : {&Goods(), &Packaging(), &Barcodes()}) {
      for (const Field& f : layout->named) {
        if (f.kind == Kind::kPrice && key_ == f.name) return true;
      }
    }
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<bool> in_object_;  // the open containers, innermost last
  std::string key_;              // the key of the innermost object's value
};

std::string BuildFile(const json& items, const Layout& layout) {
  if (!items.is_array()) {
    throw Refused("bad_request", std::string("\"") + layout.what + "\" must be an array of objects");
  }
  std::string file;
  // One field's place per named field, and the line's values, kept from
  // item to item: a file of 10,000 items.
  std::vector<const json*> named(layout.named.size());
  std::vector<std::string> values(static_cast<size_t>(layout.fields));
  for (size_t index = 0; index < items.size(); ++index) {
    const size_t item = index + 1;
    const json& object = items[index];
    if (!object.is_object()) Refuse("", item, "an item must be an object");
    size_t known = 0;
    for (size_t i = 0; i < named.size(); ++i) {
      const auto found = object.find(layout.named[i].name);
      named[i] = found == object.end() ? nullptr : &*found;
      known += named[i] != nullptr;
    }
    // Only an item holding another key has one to name.
    if (known != object.size()) {
      for (const auto& [key, value] : object.items()) {
        bool is_named = false;
        for (const Field& f : layout.named) is_named = is_named || key == f.name;
        if (!is_named) Refuse(key, item, "no such field");
      }
    }
    bool deleting = false;
    for (size_t i = 0; i < named.size(); ++i) {
      if (layout.named[i].kind == Kind::kDelete && named[i] != nullptr && named[i]->is_boolean()) {
        deleting = named[i]->get<bool>();
      }
    }
    for (std::string& value : values) value.clear();
    for (size_t i = 0; i < named.size(); ++i) {
      const Field& f = layout.named[i];
      if (named[i] == nullptr || named[i]->is_null()) {
        // A delete line needs only the number.
        if (f.required && !(deleting && f.kind == Kind::kBarcodes)) Refuse(f.name, item, "is required");
        continue;
      }
      values[static_cast<size_t>(f.position - 1)] = ValueOf(*named[i], f, item);
    }
    const std::string line = JoinFields(values);
    // A double quote in a text can make the tool cut the line elsewhere;
    // with none in any field the tool's cut is the fields themselves.
    const bool quoted = std::any_of(values.begin(), values.end(),
                                    [](const std::string& v) { return v.find('"') != std::string::npos; });
    const auto cut = quoted ? CutLine(line, values.size()) : std::nullopt;
    if (quoted && (!cut || !std::equal(cut->begin(), cut->end(), values.begin(), values.end()))) {
      for (const Field& f : layout.named) {
        if (values[static_cast<size_t>(f.position - 1)].find('"') != std::string::npos) {
          Refuse(f.name, item, "this double quote would make the tool cut the line in the wrong place", "\"");
        }
      }
      Refuse("", item, "the line cannot be written faithfully");
    }
    file += line;
    file += "\r\n";
  }
  return file;
}

json Number(const std::string& text) {
  long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec == std::errc() && end == text.data() + text.size()) return n;
  return text;  // kept as the file gives it rather than lost
}

[[noreturn]] void Unreadable(size_t line_no, const char* what) {
  throw Refused("unreadable_output",
                std::string("line ") + std::to_string(line_no) + " of the tool's " + what + " file cannot be read");
}

}  // namespace

size_t CountLines(std::string_view file) { return LineViews(file).size(); }

std::optional<std::vector<std::string_view>> ReadOutViews(std::string_view line, size_t count, size_t free_field,
                                                          std::optional<std::vector<std::string>>& merged) {
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
    std::string_view rest = line.substr(1, line.size() - 2);
    std::vector<std::string_view> v;
    v.reserve(count);
    for (;;) {
      const size_t at = rest.find(kFieldSeparator);
      v.push_back(rest.substr(0, at));
      if (at == std::string_view::npos || v.size() > count) break;
      rest.remove_prefix(at + kFieldSeparator.size());
    }
    if (v.size() == count && free_field < count) return v;
  }
  merged = ReadOutFields(line, count, free_field);
  if (!merged) return std::nullopt;
  return std::vector<std::string_view>(merged->begin(), merged->end());
}

json ParseUpload(std::string_view body) {
  json root;
  AmountsAsWritten handler(root);
  json::sax_parse(body, &handler);
  return root;
}

std::string GoodsFile(const json& items) { return BuildFile(items, Goods()); }
std::string PackagingFile(const json& items) { return BuildFile(items, Packaging()); }
std::string BarcodesFile(const json& items) { return BuildFile(items, Barcodes()); }

namespace {

// The read-out lines of `file`, each cut into its `count` fields (the name, the
// only free text, takes what a separator inside it split off), handed to
// `item` with a field getter by place (from 1); `what` names the file when a
// line cannot be read.
template <class Item>
json ReadOutItems(std::string_view file, int count, int name_position, const char* what, Item item) {
  json out = json::array();
  size_t n = 0;
  for (const auto line : LineViews(file)) {
    ++n;
    const auto v = ReadOutFields(line, static_cast<size_t>(count), static_cast<size_t>(name_position - 1));
    if (!v) Unreadable(n, what);
    out.push_back(item([&](int position) -> const std::string& { return (*v)[static_cast<size_t>(position - 1)]; }));
  }
  return out;
}

}  // namespace

json PriceListItems(std::string_view file) {
  return ReadOutItems(file, goods::kReadOutFields, goods::kName.position, "price list", [](auto at) {
    // Member by member: a braced list of pairs builds each pair as an array
    // first, which on a 10,000 items' price list costs as much as the rest.
    json item = json::object();
    json::object_t& o = item.get_ref<json::object_t&>();
    o.emplace("plu", Number(at(goods::kPlu.position)));
    o.emplace("name", NameFromFile(at(goods::kName.position)));
    o.emplace("barcode", PlainFromFile(at(goods::kBarcode.position)));
    o.emplace("price", PlainFromFile(at(goods::kPrice.position)));
    o.emplace("fixed_price", at(goods::kFixedPrice.position) == "1");
    o.emplace("group", Number(at(goods::kGroup.position)));
    o.emplace("vat", Number(at(goods::kVat.position)));
    o.emplace("packaging", Number(at(goods::kPackaging.position)));
    return item;
  });
}

json SalesItems(std::string_view file) {
  return ReadOutItems(file, goods::kReadOutFields, goods::kName.position, "sales", [](auto at) {
    return json{{"plu", Number(at(goods::kPlu.position))},
                {"quantity", PlainFromFile(at(goods::kQuantity))},
                {"value", PlainFromFile(at(goods::kValue))}};
  });
}

json PackagingSalesItems(std::string_view file) {
  return ReadOutItems(file, packaging::kReadOutFields, packaging::kName.position, "packaging sales", [](auto at) {
    return json{{"number", Number(at(packaging::kNumber.position))},
                {"sold_quantity", PlainFromFile(at(packaging::kSoldQuantity))},
                {"sold_value", PlainFromFile(at(packaging::kSoldValue))},
                {"returned_quantity", PlainFromFile(at(packaging::kReturnedQuantity))},
                {"returned_value", PlainFromFile(at(packaging::kReturnedValue))}};
  });
}

json BarcodeItems(std::string_view file) {
  return ReadOutItems(file, barcodes::kReadOutFields, barcodes::kCodes.position, "barcodes", [](auto at) {
    json codes = json::array();
    for (const std::string& code : SplitText(barcodes::kCodeSeparator, at(barcodes::kCodes.position))) {
      codes.push_back(PlainFromFile(code));
    }
    return json{{"plu", Number(at(barcodes::kPlu.position))}, {"barcodes", codes}};
  });
}

}  // namespace varkel::hub
