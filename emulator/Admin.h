// The seeding and inspection commands that work on a register's database
// file beside (or instead of) the running server: what only real sales at a
// register would produce (sales and return totals), direct seeding of goods,
// packaging and barcodes under the register's own rules, a readable dump and
// a reset. Each throws AdminError with a message for the user when it
// refuses; nothing is changed then.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/Store.h"
#include "wire/Message.h"

namespace emulator {

class AdminError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Quantities and values in the register's text forms ("1.5", "2,50").
void Sell(Store& store, std::uint32_t plu, const std::string& quantity, const std::string& value);
void SellPackaging(Store& store, std::uint32_t number, const std::string& quantity, const std::string& value);
void ReturnPackaging(Store& store, std::uint32_t number, const std::string& quantity, const std::string& value);

// As the register would take them from the line; names in Windows-1250.
void AddGoods(Store& store, const wire::PLUIns& goods);
void AddPackaging(Store& store, const wire::PackIns& packaging);
void AddBarcodes(Store& store, std::uint32_t plu, const std::vector<std::string>& codes);

// Every record, one a line, in number order, names in UTF-8:
//   goods <plu> name="..." barcode="..." price=2.50 ... notebook_flag=0
//   barcode <plu> <code>            (after its goods line, in the order added)
//   packaging <number> name="..." barcode="..." price=0.50 min_quantity=0 fixed_price=0
//   goods_totals <plu> quantity=3 value=7.50
//   packaging_totals <number> sold_quantity=... returned_quantity=... sold_value=... returned_value=...
std::string Dump(Store& store);

}  // namespace emulator
