#include "Records.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include "FileText.h"
#include "HubError.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

constexpr std::string_view kSeparator = "\",\"";

// Decides how ValueOf checks a JSON value and writes it. kPrice also tells AmountsAsWritten which
// keys hold amounts, so an amount field given another kind would lose its typed digits.
enum class Kind { kNumber, kName, kText, kPrice, kFlag, kDelete, kBarcodes };

// One named field of a JSON item and its place (1-based) in the line.
struct Field {
  const char* name;
  Kind kind;
  // Counted from 1, so the value goes to slot position - 1 of the line.
  int position;
  bool required = false;
  // The range, both ends included, is checked for kNumber only.
  long min = 0;
  long max = 65535;
};

// One kind of line. `fields` may exceed the number of named ones: places without a JSON name are
// written empty.
struct Layout {
  const char* what;  // "goods", "packaging", "barcodes"
  int fields;        // fields of the line
  std::vector<Field> named;
};

const Layout& Goods() {
  static const Layout layout{"goods",
                             12,
                             {{"plu", Kind::kNumber, 1, true, 1},
                              {"name", Kind::kName, 2},
                              {"barcode", Kind::kText, 3},
                              {"price", Kind::kPrice, 4},
                              {"fixed_price", Kind::kFlag, 7},
                              {"whole_quantities", Kind::kFlag, 8},
                              {"group", Kind::kNumber, 9},
                              {"vat", Kind::kNumber, 10},
                              {"packaging", Kind::kNumber, 11},
                              {"delete", Kind::kDelete, 12}}};
  return layout;
}

const Layout& Packaging() {
  static const Layout layout{"packaging",
                             12,
                             {{"number", Kind::kNumber, 1, true, 1},
                              {"name", Kind::kName, 2},
                              {"barcode", Kind::kText, 3},
                              {"price", Kind::kPrice, 4},
                              {"fixed_price", Kind::kFlag, 7},
                              {"delete", Kind::kDelete, 12}}};
  return layout;
}

const Layout& Barcodes() {
  static const Layout layout{
      "barcodes",
      3,
      {{"plu", Kind::kNumber, 1, true, 1}, {"barcodes", Kind::kBarcodes, 2, true}, {"delete", Kind::kDelete, 3}}};
  return layout;
}

// Ends the upload at the first fault. `item` counts from 1, and an empty `field` means the item as
// a whole is at fault. The same facts go into the message for people and into `where` for
// programs; `character` is added only when a particular one is to blame.
[[noreturn]] void Refuse(const std::string& field, size_t item, const std::string& message,
                         const std::string& character = "") {
  json where = {{"field", field}, {"item", item}};
  if (!character.empty()) where["character"] = character;
  throw HubError(422, "unfaithful_field", "item " + std::to_string(item) + ", field \"" + field + "\": " + message,
                 where);
}

std::string TextOf(const json& value, const Field& field, size_t item) {
  // Has to come first: get_ref throws the JSON library's own exception on another type, which
  // would name neither item nor field.
  if (!value.is_string()) Refuse(field.name, item, "must be a string");
  std::string out;
  const std::string& text = value.get_ref<const std::string&>();
  // Names have a conversion of their own; barcodes and amounts share the plain one. `out` is used
  // only when there was no refusal.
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
        if (code.find(';') != std::string::npos) Refuse(field.name, item, "a barcode cannot hold \";\"", ";");
        if (i > 0) joined += ';';
        joined += code;
      }
      return joined;
    }
  }
  return {};
}

// The fields of a line, cut exactly as the tool cuts it: the first character
// is dropped, then `fields` - 1 separators, then the last field up to a
// double quote. Nothing when the line does not hold them all.
std::optional<std::vector<std::string>> CutLikeTheTool(std::string_view line, int fields) {
  if (line.empty()) return std::nullopt;
  std::string_view rest = line.substr(1);
  std::vector<std::string> out;
  for (int i = 1; i < fields; ++i) {
    const size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) return std::nullopt;
    out.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  const size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  out.emplace_back(rest.substr(0, quote));
  return out;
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
  // Gets the number both as a double and as the text it was read from. For an amount the text goes
  // on as a JSON string, so 4.20 keeps its last zero; other numbers stay numbers.
  bool number_float(json::number_float_t value, const std::string& text) {
    if (!AnAmount()) return dom_.number_float(value, text);
    // The parser writes the locale's decimal point where the text had '.'.
    std::string written = text;
    // Digits, signs and the exponent letter stay, and whatever is left can only be the decimal
    // point: "4,20" becomes "4.20".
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
    // Kept because the value arrives in a later call, with no key of its own.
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
  // Looks at the key alone, not at which list the item is in: a number under a price key of any
  // layout counts, at any depth, if it is the direct value of an object.
  bool AnAmount() const {
    // Inside an array key_ still holds the key before it, so without this test the numbers in
    // "price": [4.2] would turn into text. A bare number at the top has no container at all.
    if (in_object_.empty() || !in_object_.back()) return false;
    for (const Layout* layout : {&Goods(), &Packaging(), &Barcodes()}) {
      for (const Field& f : layout->named) {
        if (f.kind == Kind::kPrice && key_ == f.name) return true;
      }
    }
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  // Each start pushes and each end pops, so the last entry tells after a nested container closes
  // what surrounds the next value.
  std::vector<bool> in_object_;  // the open containers, innermost last
  // Not restored when a nested object ends; that is enough, as the next value in an object comes
  // after a new key.
  std::string key_;              // the key of the innermost object's value
};

std::string BuildFile(const json& items, const Layout& layout) {
  if (!items.is_array()) {
    throw HubError(400, "bad_request", std::string("\"") + layout.what + "\" must be an array of objects");
  }
  std::string file;
  for (size_t index = 0; index < items.size(); ++index) {
    const size_t item = index + 1;
    const json& object = items[index];
    if (!object.is_object()) Refuse("", item, "an item must be an object");
    for (const auto& [key, value] : object.items()) {
      bool known = false;
      for (const Field& f : layout.named) known = known || key == f.name;
      if (!known) Refuse(key, item, "no such field");
    }
    const bool deleting = object.contains("delete") && object["delete"].is_boolean() && object["delete"].get<bool>();
    std::vector<std::string> values(static_cast<size_t>(layout.fields));
    for (const Field& f : layout.named) {
      const auto found = object.find(f.name);
      if (found == object.end() || found->is_null()) {
        // A delete line needs only the number.
        if (f.required && !(deleting && f.kind == Kind::kBarcodes)) Refuse(f.name, item, "is required");
        continue;
      }
      values[static_cast<size_t>(f.position - 1)] = ValueOf(*found, f, item);
    }
    std::string line = "\"";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line += kSeparator;
      line += values[i];
    }
    line += '"';
    // A double quote in a text can make the tool cut the line elsewhere.
    const auto cut = CutLikeTheTool(line, layout.fields);
    if (!cut || *cut != values) {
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

// Gives a number only if the whole text is one: "12" becomes 12, while "12a", an empty text or a
// value too large for long stays a string.
json Number(const std::string& text) {
  long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec == std::errc() && end == text.data() + text.size()) return n;
  return text;  // kept as the file gives it rather than lost
}

// The eleven values of a read-out line. A name that holds the separator
// makes more pieces; the surplus belongs to the name, the only free text.
std::optional<std::vector<std::string>> ReadOutValues(std::string_view line, size_t count, size_t free_field) {
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  std::string_view rest = line.substr(1, line.size() - 2);
  std::vector<std::string> pieces;
  for (;;) {
    const size_t at = rest.find(kSeparator);
    pieces.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + kSeparator.size());
  }
  if (pieces.size() < count) return std::nullopt;
  while (pieces.size() > count) {
    pieces[free_field] += std::string(kSeparator) + pieces[free_field + 1];
    pieces.erase(pieces.begin() + static_cast<long>(free_field) + 1);
  }
  return pieces;
}

// Answers 502 since the fault lies in what the tool wrote, not in the request. Lines count from 1.
[[noreturn]] void Unreadable(size_t line_no, const char* what) {
  throw HubError(502, "unreadable_output",
                 std::string("line ") + std::to_string(line_no) + " of the tool's " + what + " file cannot be read");
}

}  // namespace

std::vector<std::string_view> FileLines(std::string_view file) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < file.size()) {
    const size_t end = file.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(file.substr(start));
      break;
    }
    lines.push_back(file.substr(start, end - start));
    start = end + ((file[end] == '\r' && end + 1 < file.size() && file[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

size_t CountLines(std::string_view file) { return FileLines(file).size(); }

json ParseUpload(std::string_view body) {
  json root;
  AmountsAsWritten handler(root);
  // The result needs no check: on malformed JSON the inner parser throws from parse_error, so
  // `root` is returned only when complete.
  json::sax_parse(body, &handler);
  return root;
}

std::string GoodsFile(const json& items) { return BuildFile(items, Goods()); }
std::string PackagingFile(const json& items) { return BuildFile(items, Packaging()); }
std::string BarcodesFile(const json& items) { return BuildFile(items, Barcodes()); }

json PriceListItems(std::string_view file) {
  json out = json::array();
  size_t n = 0;
  for (const auto line : FileLines(file)) {
    ++n;
    const auto v = ReadOutValues(line, 11, 1);
    if (!v) Unreadable(n, "price list");
    out.push_back({{"plu", Number((*v)[0])},
                   {"name", NameFromFile((*v)[1])},
                   {"barcode", PlainFromFile((*v)[2])},
                   {"price", PlainFromFile((*v)[3])},
                   {"fixed_price", (*v)[6] == "1"},
                   {"group", Number((*v)[8])},
                   {"vat", Number((*v)[9])},
                   {"packaging", Number((*v)[10])}});
  }
  return out;
}

json SalesItems(std::string_view file) {
  json out = json::array();
  size_t n = 0;
  for (const auto line : FileLines(file)) {
    ++n;
    const auto v = ReadOutValues(line, 11, 1);
    if (!v) Unreadable(n, "sales");
    out.push_back({{"plu", Number((*v)[0])}, {"quantity", PlainFromFile((*v)[4])}, {"value", PlainFromFile((*v)[5])}});
  }
  return out;
}

json PackagingSalesItems(std::string_view file) {
  json out = json::array();
  size_t n = 0;
  for (const auto line : FileLines(file)) {
    ++n;
    const auto v = ReadOutValues(line, 11, 1);
    if (!v) Unreadable(n, "packaging sales");
    out.push_back({{"number", Number((*v)[0])},
                   {"sold_quantity", PlainFromFile((*v)[4])},
                   {"sold_value", PlainFromFile((*v)[5])},
                   {"returned_quantity", PlainFromFile((*v)[7])},
                   {"returned_value", PlainFromFile((*v)[8])}});
  }
  return out;
}

json BarcodeItems(std::string_view file) {
  json out = json::array();
  size_t n = 0;
  for (const auto line : FileLines(file)) {
    ++n;
    const auto v = ReadOutValues(line, 2, 1);
    if (!v) Unreadable(n, "barcodes");
    json codes = json::array();
    std::string_view rest = (*v)[1];
    while (!rest.empty()) {
      const size_t at = rest.find(';');
      codes.push_back(PlainFromFile(rest.substr(0, at)));
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + 1);
    }
    out.push_back({{"plu", Number((*v)[0])}, {"barcodes", codes}});
  }
  return out;
}

}  // namespace varkel::hub
