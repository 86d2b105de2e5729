/*
 * Tests the table description by itself, with a small record in place of the store's. The first
 * test feeds IsSound one good description and several broken ones. The second runs the generated
 * SQL on a real SQLite database, with the fixture preparing statements, binding records and
 * reading rows back.
 */
#include "emulator/Table.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace emulator {
namespace {

// Has all three member types that a column can hold, with the 32-bit number serving as key.
struct Item {
  std::uint32_t number = 0;
  std::int64_t price = 0;
  std::string name;
  std::uint32_t stock = 0;
  bool operator==(const Item&) const = default;
};

// Columns in another order than the members: a row is read and written by
// member, never by place.
constexpr auto kItemColumns = std::to_array<Column<Item>>({
    {"number", &Item::number},
    {"name", &Item::name},
    {"stock", &Item::stock},
    {"price", &Item::price},
});
constexpr Table<Item> kItems{"items", kItemColumns};

TEST(TableTest, ADescriptionThatLosesOrConfusesAColumnIsNotSound) {
  const Column<Item> number{"number", &Item::number};
  const Column<Item> name{"name", &Item::name};
  const Column<Item> price{"price", &Item::price};
  const Column<Item> stock{"stock", &Item::stock};
  // A null member pointer has to be typed, so that the column's variant knows which alternative it
  // holds.
  std::uint32_t Item::*const no_member = nullptr;
  struct Case {
    const char* what;
    std::string_view table;
    // The case owns its columns because Table only views them; they have to outlive the check in
    // the loop.
    std::vector<Column<Item>> columns;
    bool sound;
  };
  const Case cases[] = {
      {"every member once", "items", {number, name, stock, price}, true},
      {"a member twice, another lost", "items", {number, name, {"stock", &Item::price}, price}, false},
      {"a name twice", "items", {number, name, {"name", &Item::stock}, price}, false},
      {"a text as the key", "items", {name, number, stock, price}, false},
      {"a column without a name", "items", {number, name, {"", &Item::stock}, price}, false},
      {"a column without a member", "items", {number, name, {"stock", no_member}, price}, false},
      {"no columns", "items", {}, false},
      {"a table without a name", "", {number, name, stock, price}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSound(Table<Item>{c.table, c.columns}), c.sound) << c.what;
  // The loop calls IsSound at run time; this line shows that it also works in a constant
  // expression.
  static_assert(IsSound(kItems));
}

// An in-memory database holding the items table, its statements finalized
// with it.
class TableSqlTest : public ::testing::Test {
 protected:
  TableSqlTest() {
    // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    Prepare(CreateSql(kItems)).Run();
  }
  ~TableSqlTest() override {
    // Finalized before closing, as SQLite keeps a connection open while statements remain.
    for (sqlite3_stmt* stmt : prepared_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  // Prepares anew at each call, so statements with equal text do not disturb each other. The
  // fixture keeps each handle in prepared_ for its destructor.
  Statement Prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) FailSql(db_, "prepare " + sql);
    prepared_.push_back(stmt);
    return Statement(db_, stmt);
  }
  void Put(const Item& item) {
    Statement s = Prepare(PutSql(kItems));
    BindRow(kItems, item, s).Run();
  }
  std::optional<Item> Query(const std::string& sql, std::uint32_t key) {
    Statement s = Prepare(sql);
    s.Bind(1, key);
    if (!s.Step()) return std::nullopt;
    return ReadRow(kItems, s);
  }

  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> prepared_;
};

TEST_F(TableSqlTest, RowsGoInAndComeBackWholeUnderTheirKey) {
  const Item bread{7, 420, "Chleb \xB3\xB9ka", 12};
  const Item water{3, 199, "Woda", 40};
  Put(bread);
  Put(water);
  EXPECT_EQ(Query(FindSql(kItems), 7), bread);
  EXPECT_EQ(Query(NextSql(kItems), 0), water);
  // The search is strictly above the key: from 3 it gives 7, and from 7 nothing.
  EXPECT_EQ(Query(NextSql(kItems), 3), bread);
  EXPECT_EQ(Query(NextSql(kItems), 7), std::nullopt);

  // Each value sits in the column of its member's name.
  Statement price = Prepare("SELECT price, stock, name FROM items WHERE number = 7");
  ASSERT_TRUE(price.Step());
  EXPECT_EQ(price.Int(0), 420);
  EXPECT_EQ(price.Int(1), 12);
  EXPECT_EQ(price.Text(2), bread.name);

  const Item cheaper{7, 399, "Chleb", 0};
  // Key 7 exists, so the row is replaced whole: the stock becomes 0 instead of keeping 12.
  Put(cheaper);
  EXPECT_EQ(Query(FindSql(kItems), 7), cheaper);
  Statement remove = Prepare(DeleteSql(kItems));
  remove.Bind(1, 7).Run();
  EXPECT_EQ(Query(FindSql(kItems), 7), std::nullopt);
  // The other row must survive, which shows that the delete is limited to its key.
  EXPECT_EQ(Query(FindSql(kItems), 3), water);
}

}  // namespace
}  // namespace emulator
