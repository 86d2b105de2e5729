#include "emulator/Store.h"

#include <sqlite3.h>

#include <map>
#include <utility>

namespace emulator {

namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw StoreError("database " + what + ": " + sqlite3_errmsg(db));
}

void Exec(sqlite3* db, std::string_view sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw StoreError("database: " + message);
  }
}

}  // namespace

// One use of a statement that the store keeps prepared: reset, with its
// parameters cleared, when the use ends, so the next use starts afresh.
// Parameters are always bound, never spliced into the SQL text.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value), "bind");
    return *this;
  }
  Statement& Bind(int index, std::string_view text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
          "bind");
    return *this;
  }

  // True while a row is there to read.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail("step");
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::uint32_t Uint(int column) const { return static_cast<std::uint32_t>(Int(column)); }
  std::string Text(int column) const {
    const void* bytes = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
  }

 private:
  void Check(int rc, const char* what) {
    if (rc != SQLITE_OK) Fail(what);
  }
  [[noreturn]] void Fail(const char* what) { emulator::Fail(db_, what); }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Commits when Commit() is called, rolls back when left any other way.
class Store::Transaction {
 public:
  explicit Transaction(Store& store) : store_(store) { store_.Sql("BEGIN IMMEDIATE").Run(); }
  ~Transaction() {
    if (done_) return;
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
    done_ = true;
  }

 private:
  Store& store_;
  bool done_ = false;
};

namespace {


constexpr char kGoodsColumns[] =
    "SELECT plu, name, barcode, price, min_quantity, packaging, mu, discount, grp, vat, "
    "quantity_format, fixed_price, discount_flag, notebook_flag FROM goods";
constexpr char kPackagingColumns[] = "SELECT number, name, barcode, price, min_quantity, fixed_price FROM packaging";
constexpr char kGoodsTotalsColumns[] = "SELECT plu, quantity, value FROM goods_totals";
constexpr char kPackagingTotalsColumns[] =
    "SELECT number, sold_quantity, returned_quantity, sold_value, returned_value FROM packaging_totals";

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS goods(
  plu INTEGER PRIMARY KEY, name TEXT NOT NULL, barcode TEXT NOT NULL,
  price INTEGER NOT NULL, min_quantity INTEGER NOT NULL,
  packaging INTEGER NOT NULL, mu INTEGER NOT NULL, discount INTEGER NOT NULL,
  grp INTEGER NOT NULL, vat INTEGER NOT NULL, quantity_format INTEGER NOT NULL,
  fixed_price INTEGER NOT NULL, discount_flag INTEGER NOT NULL, notebook_flag INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS barcodes(
  id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, plu INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS barcodes_plu ON barcodes(plu, id);
CREATE INDEX IF NOT EXISTS goods_barcode ON goods(barcode);
CREATE TABLE IF NOT EXISTS packaging(
  number INTEGER PRIMARY KEY, name TEXT NOT NULL, barcode TEXT NOT NULL,
  price INTEGER NOT NULL, min_quantity INTEGER NOT NULL, fixed_price INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS goods_totals(
  plu INTEGER PRIMARY KEY, quantity INTEGER NOT NULL, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS packaging_totals(
  number INTEGER PRIMARY KEY, sold_quantity INTEGER NOT NULL, returned_quantity INTEGER NOT NULL,
  sold_value INTEGER NOT NULL, returned_value INTEGER NOT NULL);
)sql";


bool TotalFits(std::int64_t total, std::int64_t added) {
  return added >= 0 && total >= 0 && added <= kMaxTotal && total <= kMaxTotal - added;
}

}  // namespace

const char* SyncName(Sync sync) { return sync == Sync::kFull ? "FULL" : "NORMAL"; }

Store::Store(const std::string& path, Sync sync, int busy_ms) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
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
    Exec(db_, kSchema);
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

Store::~Store() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

Statement Store::Sql(std::string_view sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
      Fail(db_, "prepare");
    }
    it = statements_.emplace(sql, stmt).first;
  }
  return Statement(db_, it->second);
}

namespace {

Goods ReadGoods(const Statement& s) {
  return Goods{s.Uint(0), s.Text(1), s.Text(2),  s.Int(3),   s.Int(4),   s.Uint(5),  s.Uint(6),
               s.Uint(7), s.Uint(8), s.Uint(9), s.Uint(10), s.Uint(11), s.Uint(12), s.Uint(13)};
}

Packaging ReadPackaging(const Statement& s) {
  return Packaging{s.Uint(0), s.Text(1), s.Text(2), s.Int(3), s.Int(4), s.Uint(5)};
}

PackagingTotals ReadPackagingTotals(const Statement& s) {
  return PackagingTotals{s.Uint(0), s.Int(1), s.Int(2), s.Int(3), s.Int(4)};
}

GoodsTotals ReadGoodsTotals(const Statement& s) { return GoodsTotals{s.Uint(0), s.Int(1), s.Int(2)}; }

// The one row that a statement (with the number as ?1) selects, if any.
template <typename Row>
std::optional<Row> QueryRow(Statement s, std::uint32_t number, Row (*read)(const Statement&)) {
  s.Bind(1, number);
  if (!s.Step()) return std::nullopt;
  return read(s);
}

}  // namespace

std::optional<Goods> Store::FindGoods(std::uint32_t plu) {
  static const std::string kSql = std::string(kGoodsColumns) + " WHERE plu = ?1";
  return QueryRow(Sql(kSql), plu, ReadGoods);
}

bool Store::HasGoods(std::uint32_t plu) {
  auto s = Sql("SELECT 1 FROM goods WHERE plu = ?1");
  s.Bind(1, plu);
  return s.Step();
}

std::optional<Goods> Store::NextGoods(std::uint32_t after) {
  static const std::string kSql = std::string(kGoodsColumns) + " WHERE plu > ?1 ORDER BY plu LIMIT 1";
  return QueryRow(Sql(kSql), after, ReadGoods);
}

void Store::PutGoods(const Goods& g) {
  Sql("INSERT OR REPLACE INTO goods(plu, name, barcode, price, min_quantity, packaging, mu, discount, "
      "grp, vat, quantity_format, fixed_price, discount_flag, notebook_flag) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)")
      .Bind(1, g.plu)
      .Bind(2, g.name)
      .Bind(3, g.barcode)
      .Bind(4, g.price)
      .Bind(5, g.min_quantity)
      .Bind(6, g.packaging)
      .Bind(7, g.mu)
      .Bind(8, g.discount)
      .Bind(9, g.group)
      .Bind(10, g.vat)
      .Bind(11, g.quantity_format)
      .Bind(12, g.fixed_price)
      .Bind(13, g.discount_flag)
      .Bind(14, g.notebook_flag)
      .Run();
}

void Store::DeleteGoods(std::uint32_t plu) {
  Transaction t(*this);
  Sql("DELETE FROM barcodes WHERE plu = ?1").Bind(1, plu).Run();
  Sql("DELETE FROM goods_totals WHERE plu = ?1").Bind(1, plu).Run();
  Sql("DELETE FROM goods WHERE plu = ?1").Bind(1, plu).Run();
  t.Commit();
}

std::vector<std::string> Store::Barcodes(std::uint32_t plu) {
  auto s = Sql("SELECT code FROM barcodes WHERE plu = ?1 ORDER BY id");
  s.Bind(1, plu);
  std::vector<std::string> codes;
  while (s.Step()) codes.push_back(s.Text(0));
  return codes;
}

std::optional<std::uint32_t> Store::BarcodeHolder(std::string_view code, std::uint32_t except_plu) {
  auto s = Sql(
      "SELECT plu FROM barcodes WHERE code = ?1 AND plu <> ?2 "
      "UNION SELECT plu FROM goods WHERE barcode = ?1 AND plu <> ?2 ORDER BY 1 LIMIT 1");
  s.Bind(1, code).Bind(2, except_plu);
  if (!s.Step()) return std::nullopt;
  return s.Uint(0);
}

void Store::AddBarcodes(std::uint32_t plu, const std::vector<std::string>& codes) {
  Transaction t(*this);
  for (const auto& code : codes) {
    Sql("INSERT INTO barcodes(code, plu) VALUES(?1, ?2) ON CONFLICT(code) DO NOTHING")
        .Bind(1, code)
        .Bind(2, plu)
        .Run();
  }
  t.Commit();
}

bool Store::DeleteBarcode(std::string_view code) {
  Sql("DELETE FROM barcodes WHERE code = ?1").Bind(1, code).Run();
  return sqlite3_changes(db_) > 0;
}

void Store::DeleteBarcodes(std::uint32_t plu) { Sql("DELETE FROM barcodes WHERE plu = ?1").Bind(1, plu).Run(); }

std::optional<Packaging> Store::FindPackaging(std::uint32_t number) {
  static const std::string kSql = std::string(kPackagingColumns) + " WHERE number = ?1";
  return QueryRow(Sql(kSql), number, ReadPackaging);
}

std::optional<Packaging> Store::NextPackaging(std::uint32_t after) {
  static const std::string kSql = std::string(kPackagingColumns) + " WHERE number > ?1 ORDER BY number LIMIT 1";
  return QueryRow(Sql(kSql), after, ReadPackaging);
}

void Store::PutPackaging(const Packaging& p) {
  Sql("INSERT OR REPLACE INTO packaging(number, name, barcode, price, min_quantity, fixed_price) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
      .Bind(1, p.number)
      .Bind(2, p.name)
      .Bind(3, p.barcode)
      .Bind(4, p.price)
      .Bind(5, p.min_quantity)
      .Bind(6, p.fixed_price)
      .Run();
}

void Store::DeletePackaging(std::uint32_t number) {
  Transaction t(*this);
  Sql("DELETE FROM packaging_totals WHERE number = ?1").Bind(1, number).Run();
  Sql("DELETE FROM packaging WHERE number = ?1").Bind(1, number).Run();
  t.Commit();
}

std::optional<GoodsTotals> Store::FindGoodsTotals(std::uint32_t plu) {
  static const std::string kSql = std::string(kGoodsTotalsColumns) + " WHERE plu = ?1";
  return QueryRow(Sql(kSql), plu, ReadGoodsTotals);
}

std::optional<GoodsTotals> Store::NextGoodsTotals(std::uint32_t after) {
  static const std::string kSql = std::string(kGoodsTotalsColumns) + " WHERE plu > ?1 ORDER BY plu LIMIT 1";
  return QueryRow(Sql(kSql), after, ReadGoodsTotals);
}

void Store::AddGoodsSale(std::uint32_t plu, std::int64_t quantity, std::int64_t value) {
  Transaction t(*this);
  const GoodsTotals now = FindGoodsTotals(plu).value_or(GoodsTotals{plu, 0, 0});
  if (!TotalFits(now.quantity, quantity) || !TotalFits(now.value, value)) {
    throw StoreError("sales total out of range");
  }
  Sql("INSERT OR REPLACE INTO goods_totals(plu, quantity, value) VALUES(?1, ?2, ?3)")
      .Bind(1, plu)
      .Bind(2, now.quantity + quantity)
      .Bind(3, now.value + value)
      .Run();
  t.Commit();
}

std::optional<PackagingTotals> Store::FindPackagingTotals(std::uint32_t number) {
  static const std::string kSql = std::string(kPackagingTotalsColumns) + " WHERE number = ?1";
  return QueryRow(Sql(kSql), number, ReadPackagingTotals);
}

std::optional<PackagingTotals> Store::NextPackagingTotals(std::uint32_t after) {
  static const std::string kSql = std::string(kPackagingTotalsColumns) + " WHERE number > ?1 ORDER BY number LIMIT 1";
  return QueryRow(Sql(kSql), after,
                  ReadPackagingTotals);
}

void Store::AddPackagingSale(std::uint32_t number, std::int64_t quantity, std::int64_t value) {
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
  Sql("INSERT OR REPLACE INTO packaging_totals(number, sold_quantity, returned_quantity, sold_value, "
      "returned_value) VALUES(?1, ?2, ?3, ?4, ?5)")
      .Bind(1, number)
      .Bind(2, now.sold_quantity + sold_quantity)
      .Bind(3, now.returned_quantity + returned_quantity)
      .Bind(4, now.sold_value + sold_value)
      .Bind(5, now.returned_value + returned_value)
      .Run();
  t.Commit();
}

void Store::Reset() {
  Transaction t(*this);
  for (const char* table : {"goods", "barcodes", "packaging", "goods_totals", "packaging_totals"}) {
    Exec(db_, std::string("DELETE FROM ") + table);
  }
  t.Commit();
}

}  // namespace emulator
