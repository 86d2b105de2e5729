// The emulated register's memory: goods, their barcodes, packaging items and
// the sales totals, kept in one SQLite file (WAL). Every change is committed
// before the call returns, so a register that has answered a request cannot
// lose what it acknowledged when its process is killed; with Sync::kFull it
// is also on disk, for a power cut. Statements are prepared once per store.
// Several processes may open the same file (the server and the seeding
// commands); a busy file is waited for a few seconds. Any SQLite failure
// throws StoreError; the register turns it into a status, never a success.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace emulator {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Texts are the register's 8-bit bytes (Windows-1250), kept unchanged.
// Amounts are in hundredths (money) or thousandths (quantities).
struct Goods {
  std::uint32_t plu = 0;
  std::string name;
  std::string barcode;
  std::int64_t price = 0;
  std::int64_t min_quantity = 0;
  std::uint32_t packaging = 0;
  std::uint32_t mu = 0;
  std::uint32_t discount = 0;
  std::uint32_t group = 0;
  std::uint32_t vat = 0;
  std::uint32_t quantity_format = 0;
  std::uint32_t fixed_price = 0;
  std::uint32_t discount_flag = 0;
  std::uint32_t notebook_flag = 0;
  bool operator==(const Goods&) const = default;
};

struct Packaging {
  std::uint32_t number = 0;
  std::string name;
  std::string barcode;
  std::int64_t price = 0;
  std::int64_t min_quantity = 0;
  std::uint32_t fixed_price = 0;
  bool operator==(const Packaging&) const = default;
};

struct GoodsTotals {
  std::uint32_t plu = 0;
  std::int64_t quantity = 0;
  std::int64_t value = 0;
  bool operator==(const GoodsTotals&) const = default;
};

struct PackagingTotals {
  std::uint32_t number = 0;
  std::int64_t sold_quantity = 0;
  std::int64_t returned_quantity = 0;
  std::int64_t sold_value = 0;
  std::int64_t returned_value = 0;
  bool operator==(const PackagingTotals&) const = default;
};

// How far a commit goes before the call returns: kNormal to the operating
// system (kept across a crash or kill of the process), kFull to the disk
// (kept across a power cut, at the cost of a sync per change).
enum class Sync { kNormal, kFull };

class Statement;

// Largest total a sale may bring a quantity or value to, far below int64.
constexpr std::int64_t kMaxTotal = 1'000'000'000'000'000;

class Store {
 public:
  // Opens (creating when missing) the database at `path`; ":memory:" gives a
  // private in-memory one. A file that another process holds locked is
  // waited for at most `busy_ms`.
  explicit Store(const std::string& path, Sync sync = Sync::kNormal, int busy_ms = 5000);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Goods. Next* give the item with the smallest number above `after`.
  std::optional<Goods> FindGoods(std::uint32_t plu);
  bool HasGoods(std::uint32_t plu);
  std::optional<Goods> NextGoods(std::uint32_t after);
  void PutGoods(const Goods& goods);
  // Removes the item together with its barcodes and its (zero) totals.
  void DeleteGoods(std::uint32_t plu);

  // Barcodes of one goods item, in the order they were added.
  std::vector<std::string> Barcodes(std::uint32_t plu);
  // The goods item that holds `code`, in its barcode list or as its own
  // barcode; the lowest number when several old items do.
  std::optional<std::uint32_t> BarcodeHolder(std::string_view code, std::uint32_t except_plu);
  // Adds the codes the item does not hold yet, all or none.
  void AddBarcodes(std::uint32_t plu, const std::vector<std::string>& codes);
  // False when no item holds the code in its list.
  bool DeleteBarcode(std::string_view code);
  void DeleteBarcodes(std::uint32_t plu);

  std::optional<Packaging> FindPackaging(std::uint32_t number);
  std::optional<Packaging> NextPackaging(std::uint32_t after);
  void PutPackaging(const Packaging& packaging);
  // Removes the item together with its (zero) totals.
  void DeletePackaging(std::uint32_t number);

  std::optional<GoodsTotals> FindGoodsTotals(std::uint32_t plu);
  std::optional<GoodsTotals> NextGoodsTotals(std::uint32_t after);
  // Adds to the totals; throws StoreError when a total would pass kMaxTotal.
  void AddGoodsSale(std::uint32_t plu, std::int64_t quantity, std::int64_t value);

  std::optional<PackagingTotals> FindPackagingTotals(std::uint32_t number);
  std::optional<PackagingTotals> NextPackagingTotals(std::uint32_t after);
  void AddPackagingSale(std::uint32_t number, std::int64_t quantity, std::int64_t value);
  void AddPackagingReturn(std::uint32_t number, std::int64_t quantity, std::int64_t value);

  // Empties every table.
  void Reset();

 private:
  class Transaction;

  // The statement for `sql`, prepared on its first use and kept.
  Statement Sql(std::string_view sql);
  void AddPackagingTotals(std::uint32_t number, std::int64_t sold_quantity, std::int64_t sold_value,
                          std::int64_t returned_quantity, std::int64_t returned_value);

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace emulator
