/*
 * Turns a request into a status and, for a successful read, answer fields. Handle dispatches the
 * request variant to the On overload for its type; an overload that changes data checks the
 * request, consults the store where it must and writes last, so a refusal leaves the store as it
 * was. Reads that step through records go through NextInWalk, which needs the walk that OpenWalk
 * has set; walk_ and cursor_ are the state kept between requests. Amounts are integers, hundredths
 * for money and thousandths for quantities, and become text only in answers.
 */
#include "emulator/Register.h"

#include <algorithm>
#include <string>
#include <vector>

#include "emulator/Amount.h"
#include "hlapi.h"
#include "wire/RegisterStatus.h"

namespace emulator {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsFlag(std::uint32_t value) { return value <= 1; }

// Returns 0 for a good name, like the other checks here, so callers can write `if (auto s = ...)
// return s`. The limit counts bytes, not characters: a letter that takes two bytes in the encoding
// uses two of the 40.
std::uint32_t CheckName(std::string_view name) {
  if (name.empty()) return wire::reg::kNameEmpty;
  if (name.size() > kMaxNameBytes) return wire::reg::kNameTooLong;
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, a byte such as 0xB3 is negative and would pass for a control
    // character; the cast keeps letters outside ASCII allowed.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  return control ? wire::reg::kNameChars : 0;
}

// The item's own barcode: none, or an EAN/UPC-like run of digits.
std::uint32_t CheckItemBarcode(std::string_view barcode) {
  if (barcode.size() > kMaxItemBarcodeDigits || !std::all_of(barcode.begin(), barcode.end(), IsDigit)) {
    return wire::reg::kBarcodeForm;
  }
  return 0;
}

// Parses against the wider bound kMaxTotal, so that a well-formed but excessive price gets its own
// status. "100000000" gives 10000000000 hundredths, one more than kMaxPrice, and so kPriceTooHigh
// rather than kPriceForm. The output is written only on success.
std::uint32_t ParsePrice(std::string_view text, std::int64_t& hundredths) {
  const auto amount = ParseAmount(text, kMoneyDecimals, kMaxTotal);
  if (!amount) return wire::reg::kPriceForm;
  if (*amount > kMaxPrice) return wire::reg::kPriceTooHigh;
  hundredths = *amount;
  return 0;
}

// Has a single status for bad form and excess, because the limit itself is handed to the parser.
// "1,5" gives 1500 thousandths.
std::uint32_t ParseMinQuantity(std::string_view text, std::int64_t& thousandths) {
  const auto amount = ParseAmount(text, kQuantityDecimals, kMaxMinQuantity);
  if (!amount) return wire::reg::kQuantityForm;
  thousandths = *amount;
  return 0;
}

// Name, barcode, price and minimum quantity, which goods and packaging share.
std::uint32_t CheckItemTexts(std::string_view name, std::string_view barcode, std::string_view price,
                             std::string_view min_quantity, std::int64_t& price_out, std::int64_t& min_out) {
  // The first failing text decides the status, so the order here is visible to the client.
  if (auto s = CheckName(name)) return s;
  if (auto s = CheckItemBarcode(barcode)) return s;
  if (auto s = ParsePrice(price, price_out)) return s;
  return ParseMinQuantity(min_quantity, min_out);
}

// Entries of a barcode list: a final line feed ends the list, every other
// one separates two entries, each of 1..20 printable ASCII characters
// without blanks (what a scanner can read back).
std::optional<std::vector<std::string>> SplitBarcodeList(std::string_view text) {
  // Only one line feed is dropped: "111\n222\n" gives two codes, while "111\n\n" keeps an empty
  // second entry and is refused.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::vector<std::string> codes;
  std::size_t start = 0;
  while (true) {
    // Without a further line feed, find gives npos and min turns it into the end of the text,
    // which makes the last entry end the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view code = text.substr(start, end - start);
    // Bytes above 0x7F fail whether char is signed (negative, so not above 0x20) or unsigned (not
    // below 0x7F).
    const bool printable = std::all_of(code.begin(), code.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (code.empty() || code.size() > kMaxListBarcodeBytes || !printable) return std::nullopt;
    codes.emplace_back(code);
    if (end == text.size()) return codes;
    start = end + 1;
  }
}

// Puts line feeds between codes and none after the last, so the length of the result is also what
// BarcodeIns measures against the list limit.
std::string JoinLines(const std::vector<std::string>& codes) {
  std::string text;
  for (const auto& code : codes) {
    if (!text.empty()) text += '\n';
    text += code;
  }
  return text;
}

// The range fits 16 bits and leaves out 0, which in a read request stands for the next record of a
// walk.
std::uint32_t CheckPlu(std::uint32_t plu) { return plu >= 1 && plu <= 65535 ? 0 : wire::reg::kPluNumber; }
std::uint32_t CheckPackNumber(std::uint32_t n) { return n >= 1 && n <= 255 ? 0 : wire::reg::kPackagingNumber; }

// Missing totals count as no sales. Quantity and value are tested apart, since a sale of quantity
// 0 with a value must still protect the item.
bool HasSales(const std::optional<GoodsTotals>& t) { return t && (t->quantity != 0 || t->value != 0); }
bool HasTotals(const std::optional<PackagingTotals>& t) {
  return t && (t->sold_quantity != 0 || t->returned_quantity != 0 || t->sold_value != 0 || t->returned_value != 0);
}

Reply Status(std::uint32_t status) { return Reply{status, std::nullopt}; }

// The narrowing casts lose nothing for goods written through PLUIns, which limits the number to
// 65535 and the other fields to 255 or less.
wire::PLUReadAnswer GoodsAnswer(const Goods& g) {
  wire::PLUReadAnswer a;
  a.plu = static_cast<std::uint16_t>(g.plu);
  a.name = g.name;
  a.barcode = g.barcode;
  a.price = FormatMoney(g.price);
  a.min_quantity = FormatQuantity(g.min_quantity);
  // The one-byte fields the tool does not take carry the rest of the item.
  a.b7 = static_cast<std::uint8_t>(g.discount);
  a.packaging = static_cast<std::uint8_t>(g.packaging);
  a.b9 = static_cast<std::uint8_t>(g.mu);
  a.vat = static_cast<std::uint8_t>(g.vat);
  a.b11 = static_cast<std::uint8_t>(g.quantity_format);
  a.fixed_price = static_cast<std::uint8_t>(g.fixed_price);
  a.b13 = static_cast<std::uint8_t>(g.discount_flag);
  a.b14 = static_cast<std::uint8_t>(g.notebook_flag);
  a.group = static_cast<std::uint8_t>(g.group);
  return a;
}

wire::PackReadAnswer PackagingAnswer(const Packaging& p) {
  return wire::PackReadAnswer{
      static_cast<std::uint16_t>(p.number),    p.name, p.barcode, FormatMoney(p.price), FormatQuantity(p.min_quantity),
      static_cast<std::uint8_t>(p.fixed_price)};
}

}  // namespace

// On overloads return either a bare status or a whole Reply; the constexpr branch, settled per
// request type, brings both to a Reply. Only StoreError is caught, so any other exception reaches
// the caller.
Reply Register::Handle(const wire::Request& request) {
  try {
    return std::visit(
        [this](const auto& r) -> Reply {
          auto result = On(r);
          if constexpr (std::is_same_v<decltype(result), Reply>) {
            return result;
          } else {
            return Status(result);
          }
        },
        request);
  } catch (const StoreError&) {
    return Status(wire::reg::kStorage);
  }
}

// Kind 0 opens the walk over items and kind 2 the one over totals, and both kind fields must
// agree. A refused request returns before walk_ is touched, so an earlier walk goes on. Cursor 0
// lies below the lowest valid number, 1, so the first read finds the first record.
std::uint32_t Register::OpenWalk(std::uint8_t kind_a, std::uint8_t kind_b, std::uint32_t c49, Walk items, Walk totals) {
  if (c49 != 49 || kind_a != kind_b || (kind_a != 0 && kind_a != 2)) return wire::reg::kBadArgument;
  walk_ = kind_a == 0 ? items : totals;
  cursor_ = 0;
  return 0;
}

// Asks the store for the first record numbered above cursor_ instead of holding a result set, so
// changes made between two reads are seen. With items 3 and 9, cursor_ goes 0, 3, 9. At the end it
// stays put, so a repeated read gives the end status again unless a higher number has been added.
template <typename Row, typename Make>
Reply Register::NextInWalk(Walk walk, std::uint32_t end, std::optional<Row> (Store::*next)(std::uint32_t),
                           std::uint32_t Row::*key, Make make) {
  if (walk_ != walk) return Status(wire::reg::kNoContext);
  const std::optional<Row> row = (store_.*next)(cursor_);
  if (!row) return Status(end);
  cursor_ = (*row).*key;
  return Reply{0, make(*row)};
}

std::uint32_t Register::On(const wire::CntxPLUInit& r) {
  return OpenWalk(r.kind_a, r.kind_b, r.c49, Walk::kGoods, Walk::kGoodsTotals);
}

// Uses the same walk_ as goods, so opening a packaging walk ends a goods walk on this connection.
std::uint32_t Register::On(const wire::CntxPackInit& r) {
  return OpenWalk(r.kind_a, r.kind_b, r.c49, Walk::kPackaging, Walk::kPackagingTotals);
}

std::uint32_t Register::On(const wire::PLUIns& r) {
  Goods g;
  if (auto s = CheckPlu(r.plu)) return s;
  // Fills g.price and g.min_quantity as it checks; the remaining fields are copied once nothing
  // can refuse the request.
  if (auto s = CheckItemTexts(r.name, r.barcode, r.price, r.min_quantity, g.price, g.min_quantity)) return s;
  // Zero passes here, unlike in CheckPackNumber, which guards the packaging records themselves.
  if (r.packaging > 255) return wire::reg::kPackagingNumber;
  if (r.mu > 255 || r.discount > 255) return wire::reg::kUnitOrDiscount;
  if (r.group > 255) return wire::reg::kGroup;
  if (r.vat > kMaxVatRate) return wire::reg::kVatRate;
  if (r.quantity_format != 0 && r.quantity_format != 3) return wire::reg::kQuantityFormat;
  if (!IsFlag(r.fixed_price) || !IsFlag(r.discount_flag) || !IsFlag(r.notebook_flag) || !IsFlag(r.overwrite) ||
      !IsFlag(r.overwrite_zero)) {
    return wire::reg::kFlag;
  }
  if (r.reserved != 0) return wire::reg::kBadArgument;
  // The item's own number is passed along so that rewriting an item with the barcode it already
  // holds is no conflict.
  if (!r.barcode.empty() && store_.BarcodeHolder(r.barcode, r.plu)) return wire::reg::kBarcodeTaken;
  // With both overwrite flags set (as the tool sends them) nothing about an
  // existing item can refuse the write: no need to look it up.
  if ((!r.overwrite || !r.overwrite_zero) && store_.HasGoods(r.plu)) {
    if (!r.overwrite) return wire::reg::kPluExists;
    // Reached with overwrite set and overwrite_zero clear: the item may be replaced only while its
    // totals are zero or missing.
    if (HasSales(store_.FindGoodsTotals(r.plu))) return wire::reg::kPluHasSales;
  }
  g.plu = r.plu;
  g.name = r.name;
  g.barcode = r.barcode;
  g.packaging = r.packaging;
  g.mu = r.mu;
  g.discount = r.discount;
  g.group = r.group;
  g.vat = r.vat;
  g.quantity_format = r.quantity_format;
  g.fixed_price = r.fixed_price;
  g.discount_flag = r.discount_flag;
  g.notebook_flag = r.notebook_flag;
  store_.PutGoods(g);
  return 0;
}

std::uint32_t Register::On(const wire::PLUDel& r) {
  if (r.a != 1 || r.b != 1 || r.c != 0) return wire::reg::kBadArgument;
  if (auto s = CheckPlu(r.number)) return s;
  // Totals can exist for a number that has no goods record, so existence is tested first and such
  // a number answers kPluNotFound.
  if (!store_.HasGoods(r.number)) return wire::reg::kPluNotFound;
  if (HasSales(store_.FindGoodsTotals(r.number))) return wire::reg::kPluHasSales;
  store_.DeleteGoods(r.number);
  return 0;
}

Reply Register::On(const wire::PLURead& r) {
  if (r.flag != 1 || r.c49 != 49) return Status(wire::reg::kBadArgument);
  // Must come before CheckPlu, which refuses 0. A read by number, further down, leaves the walk's
  // position alone.
  if (r.plu == 0) return NextInWalk(Walk::kGoods, HLAPI_END_975, &Store::NextGoods, &Goods::plu, GoodsAnswer);
  if (auto s = CheckPlu(r.plu)) return Status(s);
  const auto goods = store_.FindGoods(r.plu);
  if (!goods) return Status(wire::reg::kPluNotFound);
  return Reply{0, GoodsAnswer(*goods)};
}

Reply Register::On(const wire::PLUStatRead& r) {
  if (r.zero != 0 || r.flag != 0 || r.c49 != 49) return Status(wire::reg::kBadArgument);
  // The number in the request plays no part: totals can be read only in sequence.
  return NextInWalk(Walk::kGoodsTotals, HLAPI_NO_MORE_RECORDS, &Store::NextGoodsTotals, &GoodsTotals::plu,
                    [](const GoodsTotals& t) {
                      return wire::PLUStatReadAnswer{static_cast<std::uint16_t>(t.plu), FormatMoney(t.value),
                                                     FormatQuantity(t.quantity), "", ""};
                    });
}

std::uint32_t Register::On(const wire::PackIns& r) {
  Packaging p;
  if (auto s = CheckPackNumber(r.number)) return s;
  if (auto s = CheckItemTexts(r.name, r.barcode, r.price, r.min_quantity, p.price, p.min_quantity)) return s;
  if (!IsFlag(r.fixed_price) || !IsFlag(r.overwrite) || !IsFlag(r.nonzero)) return wire::reg::kFlag;
  if (r.reserved != 0) return wire::reg::kBadArgument;
  if (store_.FindPackaging(r.number)) {
    if (!r.overwrite) return wire::reg::kPackExists;
    // With nonzero set, packaging is replaced even when it has totals; deletion has no such
    // override.
    if (!r.nonzero && HasTotals(store_.FindPackagingTotals(r.number))) return wire::reg::kPackHasTotals;
  }
  p.number = r.number;
  p.name = r.name;
  p.barcode = r.barcode;
  p.fixed_price = r.fixed_price;
  store_.PutPackaging(p);
  return 0;
}

std::uint32_t Register::On(const wire::PackDel& r) {
  if (r.a != 1 || r.b != 1 || r.c != 0) return wire::reg::kBadArgument;
  if (auto s = CheckPackNumber(r.number)) return s;
  if (!store_.FindPackaging(r.number)) return wire::reg::kPackNotFound;
  if (HasTotals(store_.FindPackagingTotals(r.number))) return wire::reg::kPackHasTotals;
  store_.DeletePackaging(r.number);
  return 0;
}

Reply Register::On(const wire::PackRead& r) {
  if (r.c49 != 49) return Status(wire::reg::kBadArgument);
  if (r.number == 0) {
    return NextInWalk(Walk::kPackaging, HLAPI_END_975, &Store::NextPackaging, &Packaging::number, PackagingAnswer);
  }
  if (auto s = CheckPackNumber(r.number)) return Status(s);
  const auto packaging = store_.FindPackaging(r.number);
  if (!packaging) return Status(wire::reg::kPackNotFound);
  return Reply{0, PackagingAnswer(*packaging)};
}

Reply Register::On(const wire::PackStatRead& r) {
  if (r.a != 0 || r.b != 0 || r.c49 != 49) return Status(wire::reg::kBadArgument);
  return NextInWalk(Walk::kPackagingTotals, HLAPI_NO_MORE_RECORDS, &Store::NextPackagingTotals,
                    &PackagingTotals::number, [](const PackagingTotals& t) {
                      return wire::PackStatReadAnswer{
                          static_cast<std::uint16_t>(t.number), FormatQuantity(t.sold_quantity),
                          FormatQuantity(t.returned_quantity),  FormatMoney(t.sold_value),
                          FormatMoney(t.returned_value),        ""};
                    });
}

// Adds a list to an item as a whole or not at all. First the resulting length is worked out on a
// copy of the held codes, then each code is checked against other items, and only then is anything
// written.
std::uint32_t Register::On(const wire::BarcodeIns& r) {
  if (r.c0 != 0) return wire::reg::kBadArgument;
  if (auto s = CheckPlu(r.plu)) return s;
  if (!store_.HasGoods(r.plu)) return wire::reg::kPluNotFound;
  const auto codes = SplitBarcodeList(r.barcodes);
  if (!codes) return wire::reg::kBarcodeEntry;
  // The size limit is checked first: it bounds how many codes reach the
  // database however long the request is.
  std::vector<std::string> held = store_.Barcodes(r.plu);
  std::size_t size = JoinLines(held).size();
  for (const auto& code : *codes) {
    // A code already held, or repeated within the request, takes no room. As held grows with the
    // loop, it catches both.
    if (std::find(held.begin(), held.end(), code) != held.end()) continue;
    // The 1 is the separating line feed, which the first code does without. A list of 251 bytes
    // takes a 4-byte code (256) but not a 5-byte one (257).
    size += (held.empty() ? 0 : 1) + code.size();
    if (size > kMaxBarcodeListBytes) return wire::reg::kBarcodeListFull;
    held.push_back(code);
  }
  for (const auto& code : *codes) {
    if (store_.BarcodeHolder(code, r.plu)) return wire::reg::kBarcodeTaken;
  }
  store_.AddBarcodes(r.plu, *codes);
  return 0;
}

std::uint32_t Register::On(const wire::BarcodeDel& r) {
  if (r.c1 != 1) return wire::reg::kBadArgument;
  // No item number is needed, as a code belongs to one item at most. A malformed code is simply
  // not found.
  return store_.DeleteBarcode(r.barcode) ? 0 : wire::reg::kBarcodeNotFound;
}

Reply Register::On(const wire::BarcodeRead& r) {
  if (r.c1 != 1) return Status(wire::reg::kBadArgument);
  if (auto s = CheckPlu(r.plu)) return Status(s);
  if (!store_.HasGoods(r.plu)) return Status(wire::reg::kPluNotFound);
  const auto codes = store_.Barcodes(r.plu);
  if (codes.empty()) return Status(HLAPI_END_903);
  return Reply{0, wire::BarcodeReadAnswer{static_cast<std::uint16_t>(r.plu), JoinLines(codes)}};
}

std::uint32_t Register::On(const wire::BarcodeDelAllForPLU& r) {
  if (r.c1 != 1) return wire::reg::kBadArgument;
  if (auto s = CheckPlu(r.plu)) return s;
  if (!store_.HasGoods(r.plu)) return wire::reg::kPluNotFound;
  // Succeeds for an item without codes too, so the request can be repeated.
  store_.DeleteBarcodes(r.plu);
  return 0;
}

}  // namespace emulator
