#include "sync/GoodsDiff.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "exchange/FileText.h"
#include "exchange/Records.h"
#include "base/Refused.h"
#include "format/ExchangeLine.h"
#include "format/Layouts.h"
#include "store/KnownState.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

enum class Compare { kText, kName, kAmount, kExact };

struct ComparedField {
  const char* name;
  Compare compare;
  json absent;  // what the register holds when the upload leaves the field empty
};

// The fields the price list gives back.
const std::vector<ComparedField>& Compared() {
  static const std::vector<ComparedField> fields = {
      {"name", Compare::kName, ""},     {"barcode", Compare::kText, ""},
      {"price", Compare::kAmount, "0"}, {"fixed_price", Compare::kExact, false},
      {"group", Compare::kExact, 0},    {"vat", Compare::kExact, 0},
      {"packaging", Compare::kExact, 0}};
  return fields;
}

constexpr const char* kWholeQuantities = "whole_quantities";

// What a held item lacking a field holds there: null.
const json& Absent() {
  static const json null;
  return null;
}

std::string Text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// A name as the register gives it back after the upload wrote it.
std::string RoundTrip(const std::string& name) {
  std::string bytes;
  if (NameToFile(name, bytes)) return name;  // the upload refuses it; nothing to mend
  return NameFromFile(bytes);
}

bool Same(const ComparedField& field, const json& desired, const json& held) {
  switch (field.compare) {
    case Compare::kAmount:
      if (desired.is_string() && held.is_string()) {
        return SameAmount(desired.get_ref<const std::string&>(), held.get_ref<const std::string&>());
      }
      return SameAmount(Text(desired), Text(held));
    case Compare::kName:
      return desired.is_string() && held.is_string() && RoundTrip(desired.get_ref<const std::string&>()) == held;
    case Compare::kText:
    case Compare::kExact: return desired == held;
  }
  return false;
}

// The line written for a held item: what the register holds, with what is
// desired put in; a field cleared holds what its empty line field leaves.
json LineOf(const json& held, const json& desired) {
  json line = json::object();
  for (const ComparedField& f : Compared()) {
    if (held.contains(f.name)) line[f.name] = held[f.name];
    if (desired.contains(f.name)) line[f.name] = desired[f.name].is_null() ? f.absent : desired[f.name];
  }
  line["plu"] = desired["plu"];
  if (desired.contains(kWholeQuantities))
    line[kWholeQuantities] = desired[kWholeQuantities].is_boolean() && desired[kWholeQuantities].get<bool>();
  return line;
}

// What a line sets: an empty field, fractional quantities.
bool WholeQuantitiesOf(const json& line) {
  const auto found = line.find(kWholeQuantities);
  return found != line.end() && found->is_boolean() && found->get<bool>();
}

long long PluOf(const json& item, const char* key) {
  const auto found = item.find(key);
  return found != item.end() && found->is_number_integer() ? found->get<long long>() : -1;
}

std::string BarcodeOf(const json& item) {
  const auto found = item.find("barcode");
  return found != item.end() && found->is_string() ? found->get<std::string>() : "";
}

// The lines that add and change items, ordered so that a line taking a
// barcode another written item holds now comes after that item's line,
// which lets it go. Where items pass their barcodes round in a ring, one of
// them is first written without a barcode, and again at its turn. A code
// held by an item not written stays where it is: the register refuses it.
// `holder`: the barcodes held now, by the items that stay (the last in the
// held order of those holding one).
using Holders = std::map<std::string, long long>;
json BarcodesReleasedFirst(json writes, const Holders& holder) {
  std::map<long long, size_t> line_of;
  for (size_t i = 0; i < writes.size(); ++i) line_of[PluOf(writes[i], "plu")] = i;
  // The line each line must wait for, if any.
  std::vector<std::optional<size_t>> after(writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    const std::string code = BarcodeOf(writes[i]);
    const auto held_by = code.empty() ? holder.end() : holder.find(code);
    if (held_by == holder.end() || held_by->second == PluOf(writes[i], "plu")) continue;
    const auto other = line_of.find(held_by->second);
    if (other != line_of.end() && BarcodeOf(writes[other->second]) != code) after[i] = other->second;
  }
  json ordered = json::array();
  std::vector<bool> placed(writes.size(), false);
  for (size_t first = 0; first < writes.size(); ++first) {
    // Each code has one holder and each line one code: the waits form
    // chains, a chain may end in a ring.
    std::vector<size_t> chain;
    std::vector<bool> on_chain(writes.size(), false);
    std::optional<size_t> at = first;
    while (at && !placed[*at] && !on_chain[*at]) {
      on_chain[*at] = true;
      chain.push_back(*at);
      at = after[*at];
    }
    if (at && !placed[*at] && on_chain[*at]) {
      json cleared = writes[*at];
      cleared["barcode"] = "";
      ordered.push_back(std::move(cleared));
    }
    for (auto line = chain.rbegin(); line != chain.rend(); ++line) {
      placed[*line] = true;
      ordered.push_back(writes[*line]);
    }
  }
  return ordered;
}

}  // namespace

namespace {

// Digits, then "." or "," and digits: leading zeros and trailing fraction
// zeros say nothing of the amount. Nothing for a text that is no amount.
// Views, not copies: every held item's price is compared.
struct Amount {
  std::string_view whole;
  std::string_view fraction;
};
std::optional<Amount> CanonicalAmount(std::string_view text) {
  const size_t point = text.find_first_of(".,");
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  if (whole.empty() || !digits(whole) || !digits(fraction)) return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size() - 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  return Amount{whole, fraction};
}

}  // namespace

bool IsAmount(const std::string& text) { return CanonicalAmount(text).has_value(); }

bool SameAmount(const std::string& a, const std::string& b) {
  const auto x = CanonicalAmount(a);
  const auto y = CanonicalAmount(b);
  return x && y ? x->whole == y->whole && x->fraction == y->fraction : a == b;
}

std::string AuditText(const json& value) { return Text(value); }

void RefuseDuplicates(const json& items, const char* key) {
  std::set<long long> seen;
  std::set<long long> twice;
  for (const json& item : items) {
    const long long plu = PluOf(item, key);
    if (plu >= 0 && !seen.insert(plu).second) twice.insert(plu);
  }
  if (twice.empty()) return;
  std::string named;
  for (const long long plu : twice) named += (named.empty() ? "" : ", ") + std::to_string(plu);
  throw Refused("duplicate_items", "the desired list names an item more than once: " + named,
                json{{"details", {{key, json(twice)}}}});
}

const json& ResetByWrite() {
  static const json fields = {
      {"min_quantity", "0"}, {"unit", 0}, {"discount", 0}, {"discount_flag", 0}, {"notebook_flag", 0}};
  return fields;
}

namespace {

// The difference; without `whole`, only what Mismatch reads (add, change,
// remove), and `applied` is null: the verify's difference is over every
// item, and copies of the 10,000 equal ones would be most of its cost.
// `holders`, when given, are those of more items than `held` (Holders).
GoodsDiff Difference(const json& desired, const json& held, bool delete_missing,
                     const std::map<long long, bool>* applied, bool whole, const Holders* holders = nullptr) {
  std::map<long long, const json*> held_by_plu;
  for (const json& item : held) held_by_plu.emplace(PluOf(item, "plu"), &item);

  GoodsDiff diff;
  std::set<long long> wanted;
  for (const json& item : desired) {
    const long long plu = PluOf(item, "plu");
    wanted.insert(plu);
    const auto found = held_by_plu.find(plu);
    if (found == held_by_plu.end()) {
      diff.add.push_back(item);
      if (!whole) continue;
      diff.upload.push_back(item);
      diff.expected.push_back(item);
      diff.whole_quantities[plu] = WholeQuantitiesOf(item);
      continue;
    }
    const json& now = *found->second;
    json fields = json::array();
    for (const ComparedField& f : Compared()) {
      // Left out of the desired item, it is left as the register holds it.
      const auto named_field = item.find(f.name);
      if (named_field == item.end()) continue;
      // By reference: 10,000 items' fields copied cost more than compared.
      const json& want = named_field->is_null() ? f.absent : *named_field;
      const auto held_field = now.find(f.name);
      const json& has = held_field == now.end() ? Absent() : *held_field;
      if (!Same(f, want, has)) fields.push_back({{"field", f.name}, {"old", has}, {"new", want}});
    }
    std::optional<bool> last;
    if (applied != nullptr) {
      if (const auto known = applied->find(plu); known != applied->end()) last = known->second;
    }
    const bool named = item.contains(kWholeQuantities);
    if (applied != nullptr && named) {
      const bool want = WholeQuantitiesOf(item);
      if (!last || *last != want) {
        fields.push_back(
            {{"field", kWholeQuantities}, {"old", last ? json(*last) : json()}, {"new", want}, {"read_back", false}});
      }
    }
    if (fields.empty()) {
      if (!whole) continue;
      diff.equal.push_back(plu);
      diff.expected.push_back(item);
      continue;
    }
    if (!whole) {
      diff.change.push_back({{"plu", plu}, {"fields", fields}});
      continue;
    }
    json line = LineOf(now, item);
    if (applied != nullptr) {
      if (!named && last) line[kWholeQuantities] = *last;
      // Neither desired nor known: the line leaves it empty, and says so.
      if (!named && !last) {
        fields.push_back({{"field", kWholeQuantities}, {"old", json()}, {"new", false}, {"read_back", false}});
      }
      if (!last) {
        diff.warnings.push_back(
            {{"plu", plu},
             {"resets", ResetByWrite()},
             {"message",
              "the hub did not write this item last: the register may hold a minimum quantity, unit, "
              "discount or flags that no read-out shows, and this write sets them to 0"}});
      }
    }
    diff.whole_quantities[plu] = WholeQuantitiesOf(line);
    diff.change.push_back({{"plu", plu}, {"fields", fields}});
    diff.upload.push_back(line);
    diff.expected.push_back(line);
  }
  // Delete lines go first: an added or changed item may take the barcode
  // of one deleted, which the register refuses while another item holds it.
  json lines = json::array();
  for (const json& item : held) {
    const long long plu = PluOf(item, "plu");
    if (wanted.count(plu) != 0) continue;
    if (delete_missing) {
      diff.remove.push_back(item);
      if (!whole) continue;
      lines.push_back({{"plu", plu}, {"delete", true}});
      diff.deleted.push_back(plu);
    } else if (whole) {
      diff.kept.push_back(item);
    }
  }
  Holders held_codes;
  if (holders == nullptr && whole) {
    const std::set<long long> deleted(diff.deleted.begin(), diff.deleted.end());
    for (const json& item : held) {
      const std::string code = BarcodeOf(item);
      const long long plu = PluOf(item, "plu");
      if (!code.empty() && deleted.count(plu) == 0) held_codes[code] = plu;
    }
  }
  for (json& line : BarcodesReleasedFirst(std::move(diff.upload), holders != nullptr ? *holders : held_codes)) {
    lines.push_back(std::move(line));
  }
  diff.upload = std::move(lines);
  return diff;
}

}  // namespace

GoodsDiff DiffGoods(const json& desired, const json& held, bool delete_missing,
                    const std::map<long long, bool>* applied) {
  return Difference(desired, held, delete_missing, applied, true);
}

namespace {

// A held line's fields as PriceListItems cuts them, views into the line or
// into what the cut had to make of it.
struct HeldLine {
  std::optional<std::vector<std::string>> merged;
  std::vector<std::string_view> fields;
};

std::string_view At(const std::vector<std::string_view>& fields, const LineField& field) {
  return fields[static_cast<size_t>(field.position - 1)];
}

// Whether a desired whole number is the number a read-out field holds, as
// PriceListItems reads it (a field that is no number is a text).
bool SameNumber(const json& want, std::string_view text) {
  long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (want.is_number_unsigned()) return n >= 0 && static_cast<unsigned long long>(n) == want.get<unsigned long long>();
  return want.is_number_integer() && want.get<long long>() == n;
}

// Whether the held line shows the desired item equal in each field the item
// names, as Difference would find it; false says only that the line alone
// does not tell (Difference then compares the item made of it).
bool EqualByLine(const json& item, const std::vector<std::string_view>& fields, const std::optional<bool>& last,
                 const std::map<long long, bool>* applied) {
  for (const ComparedField& f : Compared()) {
    const auto named = item.find(f.name);
    if (named == item.end()) continue;
    const json& want = named->is_null() ? f.absent : *named;
    const std::string_view name = f.name;
    if (name == "name") {
      std::string bytes;
      if (!want.is_string() || NameToFile(want.get_ref<const std::string&>(), bytes) ||
          bytes != At(fields, goods::kName)) {
        return false;
      }
    } else if (name == "barcode") {
      if (!want.is_string() || want.get_ref<const std::string&>() != PlainFromFile(At(fields, goods::kBarcode)))
        return false;
    } else if (name == "price") {
      if (!want.is_string() ||
          !SameAmount(want.get_ref<const std::string&>(), PlainFromFile(At(fields, goods::kPrice)))) {
        return false;
      }
    } else if (name == "fixed_price") {
      if (!want.is_boolean() || want.get<bool>() != (At(fields, goods::kFixedPrice) == "1")) return false;
    } else {
      const LineField& field = name == "group" ? goods::kGroup : name == "vat" ? goods::kVat : goods::kPackaging;
      if (!SameNumber(want, At(fields, field))) return false;
    }
  }
  if (applied == nullptr || !item.contains(kWholeQuantities)) return true;
  return last && *last == WholeQuantitiesOf(item);
}

}  // namespace

GoodsDiff DiffGoodsLines(const json& desired, const std::map<long long, std::string>& lines, bool delete_missing,
                         const std::map<long long, bool>* applied) {
  // In place: a view may point into its node's own cut.
  std::map<long long, HeldLine> fields;
  for (const auto& [plu, line] : lines) {
    HeldLine& held = fields.emplace_hint(fields.end(), plu, HeldLine{})->second;
    auto cut = ReadOutViews(line, static_cast<size_t>(goods::kReadOutFields),
                            static_cast<size_t>(goods::kName.position - 1), held.merged);
    // A line the price list could not read: as DiffGoods, which refuses it.
    if (!cut) return DiffGoods(desired, PriceListItems(FileOf(lines)), delete_missing, applied);
    held.fields = std::move(*cut);
  }
  std::set<long long> wanted;
  std::vector<bool> equal(desired.size(), false);
  json others = json::array();
  for (size_t i = 0; i < desired.size(); ++i) {
    const json& item = desired[i];
    const long long plu = PluOf(item, "plu");
    wanted.insert(plu);
    const auto held = fields.find(plu);
    std::optional<bool> last;
    if (applied != nullptr) {
      if (const auto known = applied->find(plu); known != applied->end()) last = known->second;
    }
    equal[i] = held != fields.end() && EqualByLine(item, held->second.fields, last, applied);
    if (!equal[i]) others.push_back(item);
  }
  // Only the items not found equal are made; the barcodes of all that stay
  // are held all the same, in the order of the held items.
  std::set<long long> equal_plus;
  for (size_t i = 0; i < desired.size(); ++i) {
    if (equal[i]) equal_plus.insert(PluOf(desired[i], "plu"));
  }
  json held = json::array();
  for (const auto& [plu, line] : lines) {
    if (equal_plus.count(plu) == 0) held.push_back(PriceListItems(line + "\r\n").at(0));
  }
  // A holder is looked up only by the barcode of a line written, which is
  // an item's not found equal, as desired or as held: of the rest, none is
  // kept.
  std::unordered_set<std::string> written_codes;
  for (const json& item : others) written_codes.insert(BarcodeOf(item));
  for (const json& item : held) written_codes.insert(BarcodeOf(item));
  Holders holders;
  for (const auto& [plu, cut] : fields) {
    const std::string code = PlainFromFile(At(cut.fields, goods::kBarcode));
    if (!code.empty() && written_codes.count(code) != 0 && (!delete_missing || wanted.count(plu) != 0)) {
      holders[code] = plu;
    }
  }
  GoodsDiff diff = Difference(others, held, delete_missing, applied, true, &holders);
  // The items found equal by their lines go into the equal ones in the
  // desired list's order.
  json all_equal = json::array();
  size_t next = 0;
  for (size_t i = 0; i < desired.size(); ++i) {
    const long long plu = PluOf(desired[i], "plu");
    if (equal[i]) {
      all_equal.push_back(plu);
    } else if (next < diff.equal.size() && diff.equal[next] == plu) {
      all_equal.push_back(diff.equal[next++]);
    }
  }
  diff.equal = std::move(all_equal);
  return diff;
}

json GoodsMismatch(const json& expected, const json& now, bool delete_missing) {
  return Difference(expected, now, delete_missing, nullptr, false).Mismatch();
}

json GoodsDiff::ToJson() const {
  json read_back = json::array();
  for (const ComparedField& f : Compared()) read_back.push_back(f.name);
  return {{"add", add},
          {"change", change},
          {"delete", remove},
          {"kept", kept},
          {"equal", equal},
          {"uncompared", json::array({kWholeQuantities})},
          {"fields",
           {{"read_back", read_back},
            {"written_not_read_back", json::array({kWholeQuantities})},
            {"reset_by_write", ResetByWrite()}}},
          {"warnings", warnings},
          {"counts",
           {{"add", add.size()},
            {"change", change.size()},
            {"delete", remove.size()},
            {"kept", kept.size()},
            {"equal", equal.size()}}}};
}

json GoodsDiff::Mismatch() const {
  json out = json::array();
  for (const json& item : add) out.push_back({{"plu", item["plu"]}, {"missing", true}});
  for (const json& item : change) out.push_back(item);
  for (const json& item : remove) out.push_back({{"plu", item["plu"]}, {"unexpected", true}});
  return out;
}

}  // namespace varkel::hub
