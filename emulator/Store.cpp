/*
 * Reads and writes the register's goods, barcodes, packaging and totals through one SQLite
 * connection. Four column lists tie records to tables, and the helpers from Table.h turn them into
 * SQL, so the record methods differ mainly in the table they pass. Each of these methods fetches
 * its statement through Sql(), which keeps prepared statements in statements_ until the store is
 * destroyed. Methods that change several rows, or read before they write, wrap the work in a
 * Transaction. SQLite does not nest BEGIN, so such a method must not be called while another
 * Transaction is open.
 */
#include "emulator/Store.h"

#include <sqlite3.h>

#include <array>
#include <map>
#include <utility>

#include "emulator/Statement.h"
#include "emulator/Table.h"

namespace emulator {

namespace {

void Exec(sqlite3* db, std::string_view sql) {
  char* error = nullptr;
  // sqlite3_exec needs a terminated string, which a string_view does not promise, hence the copy.
  if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The text is copied before sqlite3_free releases it; when SQLite gave none, the connection's
    // last error stands in.
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw StoreError("database: " + message);
  }
}

}  // namespace

// Commits when Commit() is called, rolls back when left any other way.
class Store::Transaction {
 public:
  // IMMEDIATE takes the write lock at the start. What the transaction reads, such as the current
  // totals, therefore cannot be changed by another process before it writes. If BEGIN throws, the
  // destructor does not run and there is nothing to roll back.
  explicit Transaction(Store& store) : store_(store) { store_.Sql("BEGIN IMMEDIATE").Run(); }
  ~Transaction() {
    if (done_) return;
    // A destructor that runs while an exception unwinds must not throw another, or the process
    // would terminate.
    try {
      store_.Sql("ROLLBACK").Run();
    } catch (const StoreError&) {
      // SQLite has rolled back already when its ROLLBACK fails.
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    store_.Sql("COMMIT").Run();
    // Set only after COMMIT has succeeded: when it throws, done_ stays false and the destructor
    // still rolls back.
    done_ = true;
  }

 private:
  Store& store_;
  bool done_ = false;
};

namespace {

// The tables of records. Their names and columns are the database file's
// layout: files written by earlier versions are read with them.
constexpr auto kGoodsColumns = std::to_array<Column<Goods>>({
    {"plu", &Goods::plu},
    {"name", &Goods::name},
    {"barcode", &Goods::barcode},
    {"price", &Goods::price},
    {"min_quantity", &Goods::min_quantity},
    {"packaging", &Goods::packaging},
    {"mu", &Goods::mu},
    {"discount", &Goods::discount},
    {"grp", &Goods::group},
    {"vat", &Goods::vat},
    {"quantity_format", &Goods::quantity_format},
    {"fixed_price", &Goods::fixed_price},
    {"discount_flag", &Goods::discount_flag},
    {"notebook_flag", &Goods::notebook_flag},
});
// The table holds only a span over its columns, so the array must live as long as it does.
// Creation uses IF NOT EXISTS, so a column added to the list does not appear in files that already
// have the table.
constexpr Table<Goods> kGoods{"goods", kGoodsColumns};
// Checked at compile time: a column list that repeats a name or a member does not build.
static_assert(IsSound(kGoods));

constexpr auto kPackagingColumns = std::to_array<Column<Packaging>>({
    {"number", &Packaging::number},
    {"name", &Packaging::name},
    {"barcode", &Packaging::barcode},
    {"price", &Packaging::price},
    {"min_quantity", &Packaging::min_quantity},
    {"fixed_price", &Packaging::fixed_price},
});
constexpr Table<Packaging> kPackaging{"packaging", kPackagingColumns};
static_assert(IsSound(kPackaging));

constexpr auto kGoodsTotalsColumns = std::to_array<Column<GoodsTotals>>({
    {"plu", &GoodsTotals::plu},
    {"quantity", &GoodsTotals::quantity},
    {"value", &GoodsTotals::value},
});
constexpr Table<GoodsTotals> kGoodsTotals{"goods_totals", kGoodsTotalsColumns};
static_assert(IsSound(kGoodsTotals));

constexpr auto kPackagingTotalsColumns = std::to_array<Column<PackagingTotals>>({
    {"number", &PackagingTotals::number},
    {"sold_quantity", &PackagingTotals::sold_quantity},
    {"returned_quantity", &PackagingTotals::returned_quantity},
    {"sold_value", &PackagingTotals::sold_value},
    {"returned_value", &PackagingTotals::returned_value},
});
constexpr Table<PackagingTotals> kPackagingTotals{"packaging_totals", kPackagingTotalsColumns};
static_assert(IsSound(kPackagingTotals));

// The barcode lists, which are no record of their own, and the indexes;
// they follow the tables of records.
constexpr std::string_view kBarcodesSchema = R"sql(
CREATE TABLE IF NOT EXISTS barcodes(
  id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, plu INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS barcodes_plu ON barcodes(plu, id);
CREATE INDEX IF NOT EXISTS goods_barcode ON goods(barcode);
)sql";

// Subtracts from the limit instead of adding to the total, so the check itself cannot overflow.
// With a total of 1500 and kMaxTotal added, the room left is 0 and 1500 does not fit. Negative
// amounts are refused, so totals never shrink through a sale.
bool TotalFits(std::int64_t total, std::int64_t added) {
  return added >= 0 && total >= 0 && added <= kMaxTotal && total <= kMaxTotal - added;
}

}  // namespace

const char* SyncName(Sync sync) { return sync == Sync::kFull ? "FULL" : "NORMAL"; }

Store::Store(const std::string& path, Sync sync, int busy_ms) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails, and the message is read from
    // it. The handle is null only when there was no memory for it.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw StoreError("cannot open " + path + ": " + message);
  }
  try {
    sqlite3_busy_timeout(db_, busy_ms);
    // WAL: a commit is one append to the log. With synchronous=NORMAL the
    // log is handed to the operating system at every commit and synced at
    // checkpoints, so a killed process loses nothing it committed; FULL
    // also syncs at every commit, for a power cut.
    Exec(db_, "PRAGMA journal_mode=WAL");
    Exec(db_, std::string("PRAGMA synchronous=") + SyncName(sync));
    Exec(db_, CreateSql(kGoods));
    Exec(db_, CreateSql(kPackaging));
    Exec(db_, CreateSql(kGoodsTotals));
    Exec(db_, CreateSql(kPackagingTotals));
    // Runs after the tables of records because one of its indexes is on goods.
    Exec(db_, kBarcodesSchema);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the connection is closed here.
    sqlite3_close(db_);
    throw;
  }
}

Store::~Store() {
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

// Equal text gives the same underlying sqlite3_stmt, so two uses of one text must not overlap.
// Texts stay in the map for the life of the store; values therefore belong in bound parameters, or
// every new value would add another entry.
Statement Store::Sql(std::string_view sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because the view need not be terminated. The flag tells SQLite that the
    // statement will be kept for long.
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      FailSql(db_, "prepare");
    }
    it = statements_.emplace(sql, stmt).first;
  }
  return Statement(db_, it->second);
}

namespace {

// The one row that a statement (with the key as ?1) selects, if any.
template <typename Record>
std::optional<Record> QueryRow(const Table<Record>& table, Statement s, std::uint32_t key) {
  s.Bind(1, key);
  if (!s.Step()) return std::nullopt;
  return ReadRow(table, s);
}

// Runs a statement from PutSql on the record.
template <typename Record>
void PutRow(const Table<Record>& table, Statement s, const Record& record) {
  BindRow(table, record, s).Run();
}

}  // namespace

std::optional<Goods> Store::FindGoods(std::uint32_t plu) {
  // The text is built once per process and shared by all stores, while the prepared statement
  // belongs to one store.
  static const std::string kSql = FindSql(kGoods);
  return QueryRow(kGoods, Sql(kSql), plu);
}

bool Store::HasGoods(std::uint32_t plu) {
  auto s = Sql("SELECT 1 FROM goods WHERE plu = ?1");
  s.Bind(1, plu);
  return s.Step();
}

// Strictly above `after`, so a walk passes the last number it got and ends at nullopt. A walk that
// starts at 0 does not meet an item numbered 0.
std::optional<Goods> Store::NextGoods(std::uint32_t after) {
  static const std::string kSql = NextSql(kGoods);
  return QueryRow(kGoods, Sql(kSql), after);
}

void Store::PutGoods(const Goods& goods) {
  static const std::string kSql = PutSql(kGoods);
  PutRow(kGoods, Sql(kSql), goods);
}

void Store::DeleteGoods(std::uint32_t plu) {
  // Three tables change together: a failure in between must not leave barcodes or totals of an
  // item that is gone.
  Transaction t(*this);
  Sql("DELETE FROM barcodes WHERE plu = ?1").Bind(1, plu).Run();
  static const std::string kDeleteTotals = DeleteSql(kGoodsTotals);
  static const std::string kDeleteGoods = DeleteSql(kGoods);
  Sql(kDeleteTotals).Bind(1, plu).Run();
  Sql(kDeleteGoods).Bind(1, plu).Run();
  t.Commit();
}

std::vector<std::string> Store::Barcodes(std::uint32_t plu) {
  // SQLite gives a new row an id above the largest present, so the order of ids is the order of
  // adding.
  auto s = Sql("SELECT code FROM barcodes WHERE plu = ?1 ORDER BY id");
  s.Bind(1, plu);
  std::vector<std::string> codes;
  while (s.Step()) codes.push_back(s.Text(0));
  return codes;
}

std::optional<std::uint32_t> Store::BarcodeHolder(std::string_view code, std::uint32_t except_plu) {
  // The UNION merges list entries and own barcodes, and ORDER BY 1 with LIMIT 1 picks the lowest
  // number. If goods 1 and 2 both have the code as own barcode and except_plu is 1, the answer is
  // 2.
  auto s =
      Sql("SELECT plu FROM barcodes WHERE code = ?1 AND plu <> ?2 "
          "UNION SELECT plu FROM goods WHERE barcode = ?1 AND plu <> ?2 ORDER BY 1 LIMIT 1");
  s.Bind(1, code).Bind(2, except_plu);
  if (!s.Step()) return std::nullopt;
  return s.Uint(0);
}

void Store::AddBarcodes(std::uint32_t plu, const std::vector<std::string>& codes) {
  Transaction t(*this);
  for (const auto& code : codes) {
    // A code that is already in the table, under this item or another, is passed over without an
    // error and keeps its holder and place.
    Sql("INSERT INTO barcodes(code, plu) VALUES(?1, ?2) ON CONFLICT(code) DO NOTHING").Bind(1, code).Bind(2, plu).Run();
  }
  t.Commit();
}

bool Store::DeleteBarcode(std::string_view code) {
  Sql("DELETE FROM barcodes WHERE code = ?1").Bind(1, code).Run();
  // sqlite3_changes counts the rows of the latest change on this connection, so nothing may write
  // in between. Codes are unique in the list, so the count is 0 or 1.
  return sqlite3_changes(db_) > 0;
}

// Clears the list only; the barcode stored in the goods row stays.
void Store::DeleteBarcodes(std::uint32_t plu) { Sql("DELETE FROM barcodes WHERE plu = ?1").Bind(1, plu).Run(); }

std::optional<Packaging> Store::FindPackaging(std::uint32_t number) {
  static const std::string kSql = FindSql(kPackaging);
  return QueryRow(kPackaging, Sql(kSql), number);
}

std::optional<Packaging> Store::NextPackaging(std::uint32_t after) {
  static const std::string kSql = NextSql(kPackaging);
  return QueryRow(kPackaging, Sql(kSql), after);
}

void Store::PutPackaging(const Packaging& packaging) {
  static const std::string kSql = PutSql(kPackaging);
  PutRow(kPackaging, Sql(kSql), packaging);
}

void Store::DeletePackaging(std::uint32_t number) {
  Transaction t(*this);
  static const std::string kDeleteTotals = DeleteSql(kPackagingTotals);
  static const std::string kDeletePackaging = DeleteSql(kPackaging);
  Sql(kDeleteTotals).Bind(1, number).Run();
  Sql(kDeletePackaging).Bind(1, number).Run();
  t.Commit();
}

std::optional<GoodsTotals> Store::FindGoodsTotals(std::uint32_t plu) {
  static const std::string kSql = FindSql(kGoodsTotals);
  return QueryRow(kGoodsTotals, Sql(kSql), plu);
}

std::optional<GoodsTotals> Store::NextGoodsTotals(std::uint32_t after) {
  static const std::string kSql = NextSql(kGoodsTotals);
  return QueryRow(kGoodsTotals, Sql(kSql), after);
}

void Store::AddGoodsSale(std::uint32_t plu, std::int64_t quantity, std::int64_t value) {
  Transaction t(*this);
  // An item without a row yet starts from zero. The read lies inside the transaction, so two
  // processes adding at once cannot lose one of the sales.
  const GoodsTotals now = FindGoodsTotals(plu).value_or(GoodsTotals{plu, 0, 0});
  if (!TotalFits(now.quantity, quantity) || !TotalFits(now.value, value)) {
    // Leaves through the Transaction's destructor, so neither total changes even when only one was
    // out of range.
    throw StoreError("sales total out of range");
  }
  static const std::string kSql = PutSql(kGoodsTotals);
  PutRow(kGoodsTotals, Sql(kSql), GoodsTotals{plu, now.quantity + quantity, now.value + value});
  t.Commit();
}

std::optional<PackagingTotals> Store::FindPackagingTotals(std::uint32_t number) {
  static const std::string kSql = FindSql(kPackagingTotals);
  return QueryRow(kPackagingTotals, Sql(kSql), number);
}

std::optional<PackagingTotals> Store::NextPackagingTotals(std::uint32_t after) {
  static const std::string kSql = NextSql(kPackagingTotals);
  return QueryRow(kPackagingTotals, Sql(kSql), after);
}

void Store::AddPackagingSale(std::uint32_t number, std::int64_t quantity, std::int64_t value) {
  // The zeros leave the other pair of totals as it is, so sales and returns share one path.
  AddPackagingTotals(number, quantity, value, 0, 0);
}

void Store::AddPackagingReturn(std::uint32_t number, std::int64_t quantity, std::int64_t value) {
  AddPackagingTotals(number, 0, 0, quantity, value);
}

void Store::AddPackagingTotals(std::uint32_t number, std::int64_t sold_quantity, std::int64_t sold_value,
                               std::int64_t returned_quantity, std::int64_t returned_value) {
  Transaction t(*this);
  const PackagingTotals now = FindPackagingTotals(number).value_or(PackagingTotals{number, 0, 0, 0, 0});
  if (!TotalFits(now.sold_quantity, sold_quantity) || !TotalFits(now.sold_value, sold_value) ||
      !TotalFits(now.returned_quantity, returned_quantity) || !TotalFits(now.returned_value, returned_value)) {
    throw StoreError("packaging total out of range");
  }
  static const std::string kSql = PutSql(kPackagingTotals);
  // The initializer goes by position: both quantities come before both values, unlike this
  // method's parameters, which pair quantity with value.
  PutRow(kPackagingTotals, Sql(kSql),
         PackagingTotals{number, now.sold_quantity + sold_quantity, now.returned_quantity + returned_quantity,
                         now.sold_value + sold_value, now.returned_value + returned_value});
  t.Commit();
}

void Store::Reset() {
  Transaction t(*this);
  // The tables are listed by hand, so a new one has to be added here. Rows go, while tables and
  // indexes stay usable.
  for (std::string_view table : {kGoods.name, kPackaging.name, kGoodsTotals.name, kPackagingTotals.name}) {
    Exec(db_, "DELETE FROM " + std::string(table));
  }
  Exec(db_, "DELETE FROM barcodes");
  t.Commit();
}

}  // namespace emulator
