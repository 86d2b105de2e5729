/*
 * Changes and prints a register's store directly, without a connection. Sales and returns are
 * parsed and checked here, then added to the totals in the store. New goods, packaging and
 * barcodes go through a Register built on the same store, and a status other than 0 becomes an
 * AdminError. The dump only reads, walking one kind of record after another.
 */
#include "emulator/Admin.h"

#include <sstream>

#include "emulator/Amount.h"
#include "emulator/Register.h"
#include "platform/CodePage.h"
#include "wire/StatusCodes.h"

namespace emulator {
namespace {

// Quantities and values share the upper limit kMaxTotal and differ only in the decimals allowed.
// The text is quoted in the message so that the user sees which argument was refused.
std::int64_t Amount(const std::string& text, int decimals, const char* what) {
  const auto amount = ParseAmount(text, decimals, kMaxTotal);
  if (!amount) throw AdminError(std::string(what) + " is not an amount: \"" + text + "\"");
  return *amount;
}

struct Sale {
  std::int64_t quantity;
  std::int64_t value;
};

// Both texts are parsed before the callers look up the item or write, so a bad amount is reported
// ahead of a missing item and leaves the store as it was.
Sale ParseSale(const std::string& quantity, const std::string& value) {
  return Sale{Amount(quantity, kQuantityDecimals, "the quantity"), Amount(value, kMoneyDecimals, "the value")};
}

void RequirePackaging(Store& store, std::uint32_t number) {
  if (!store.FindPackaging(number)) throw AdminError("no packaging item " + std::to_string(number));
}

// A status without a row in the table is still refused, with its number alone in the message.
void Check(std::uint32_t status) {
  if (status == 0) return;
  const wire::StatusCode* row = wire::FindStatus(status);
  throw AdminError("refused with status " + std::to_string(status) +
                   (row ? std::string(" ") + row->word + ": " + row->description : std::string()));
}

std::string Quoted(const std::string& ansi) { return "\"" + platform::AnsiToUtf8(ansi) + "\""; }

}  // namespace

void Sell(Store& store, std::uint32_t plu, const std::string& quantity, const std::string& value) {
  const Sale sale = ParseSale(quantity, value);
  if (!store.FindGoods(plu)) throw AdminError("no goods item " + std::to_string(plu));
  store.AddGoodsSale(plu, sale.quantity, sale.value);
}

void SellPackaging(Store& store, std::uint32_t number, const std::string& quantity, const std::string& value) {
  const Sale sale = ParseSale(quantity, value);
  RequirePackaging(store, number);
  store.AddPackagingSale(number, sale.quantity, sale.value);
}

// Returns go to a total of their own and are not subtracted from the sales; the dump shows both.
void ReturnPackaging(Store& store, std::uint32_t number, const std::string& quantity, const std::string& value) {
  const Sale sale = ParseSale(quantity, value);
  RequirePackaging(store, number);
  store.AddPackagingReturn(number, sale.quantity, sale.value);
}

// The Register lives only for this one call; what it changes stays in the store.
void AddGoods(Store& store, const wire::PLUIns& goods) { Check(Register(store).On(goods)); }

void AddPackaging(Store& store, const wire::PackIns& packaging) { Check(Register(store).On(packaging)); }

// The codes travel as one text with a line feed between them and none at the end: "111" and "222"
// become "111\n222". The register answers the list with a single status.
void AddBarcodes(Store& store, std::uint32_t plu, const std::vector<std::string>& codes) {
  std::string list;
  for (const auto& code : codes) list += (list.empty() ? "" : "\n") + code;
  Check(Register(store).On(wire::BarcodeIns{plu, list, 0}));
}

std::string Dump(Store& store) {
  std::ostringstream out;
  // Starts from 0 and passes the number just printed to get the next record, until the store gives
  // none. The other loops below walk the same way.
  for (auto g = store.NextGoods(0); g; g = store.NextGoods(g->plu)) {
    out << "goods " << g->plu << " name=" << Quoted(g->name) << " barcode=" << Quoted(g->barcode)
        << " price=" << FormatMoney(g->price) << " min_quantity=" << FormatQuantity(g->min_quantity)
        << " packaging=" << g->packaging << " mu=" << g->mu << " discount=" << g->discount << " group=" << g->group
        << " vat=" << g->vat << " quantity_format=" << g->quantity_format << " fixed_price=" << g->fixed_price
        << " discount_flag=" << g->discount_flag << " notebook_flag=" << g->notebook_flag << "\n";
    for (const auto& code : store.Barcodes(g->plu)) out << "barcode " << g->plu << " " << code << "\n";
  }
  for (auto p = store.NextPackaging(0); p; p = store.NextPackaging(p->number)) {
    out << "packaging " << p->number << " name=" << Quoted(p->name) << " barcode=" << Quoted(p->barcode)
        << " price=" << FormatMoney(p->price) << " min_quantity=" << FormatQuantity(p->min_quantity)
        << " fixed_price=" << p->fixed_price << "\n";
  }
  // Totals are walked as records of their own, not looked up per goods item, so their lines follow
  // all the goods and packaging lines.
  for (auto t = store.NextGoodsTotals(0); t; t = store.NextGoodsTotals(t->plu)) {
    out << "goods_totals " << t->plu << " quantity=" << FormatQuantity(t->quantity)
        << " value=" << FormatMoney(t->value) << "\n";
  }
  for (auto t = store.NextPackagingTotals(0); t; t = store.NextPackagingTotals(t->number)) {
    out << "packaging_totals " << t->number << " sold_quantity=" << FormatQuantity(t->sold_quantity)
        << " returned_quantity=" << FormatQuantity(t->returned_quantity) << " sold_value=" << FormatMoney(t->sold_value)
        << " returned_value=" << FormatMoney(t->returned_value) << "\n";
  }
  return out.str();
}

}  // namespace emulator
