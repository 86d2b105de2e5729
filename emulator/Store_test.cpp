/*
 * Checks the store through its public methods, and once against a file that raw SQL has written.
 * Tests on StoreFileTest use a real file, since they reopen it, prepare it or make it unusable.
 * The others open ":memory:", which gives each test an empty database of its own. Expected records
 * are compared whole, so one wrong member fails the test.
 */
#include "emulator/Store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "support/Emulator.h"

namespace emulator {
namespace {

// Every member differs from its default, so one that was not stored would show in the comparison.
// All goods made here share one barcode, which the holder test relies on.
Goods SomeGoods(std::uint32_t plu) {
  Goods g;
  g.plu = plu;
  g.name =
      "Chleb \xB3\xB9"
      "ka";  // Windows-1250 bytes stay as they are
  g.barcode = "5901234123457";
  g.price = 250;
  g.min_quantity = 1500;
  g.packaging = 3;
  g.mu = 4;
  g.discount = 5;
  g.group = 6;
  g.vat = 2;
  g.quantity_format = 3;
  g.fixed_price = 1;
  g.discount_flag = 1;
  g.notebook_flag = 1;
  return g;
}

// Path() names the same file at each call, which lets a test close a store and open its file
// again.
class StoreFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.Path("register.db"); }

  varkel::testkit::TestTempDir dir_{"emulator-store"};
};

// The inner scope destroys the first store, so the second can only find what reached the file.
TEST_F(StoreFileTest, ReopenedStoreHoldsEverythingThatWasWritten) {
  {
    Store store(Path());
    store.PutGoods(SomeGoods(7));
    store.AddBarcodes(7, {"A1", "B2"});
    store.PutPackaging(Packaging{4, "Butelka", "123", 50, 0, 1});
    store.AddGoodsSale(7, 2000, 500);
    store.AddPackagingSale(4, 3000, 150);
    store.AddPackagingReturn(4, 1000, 50);
  }
  Store store(Path());
  EXPECT_EQ(store.FindGoods(7), SomeGoods(7));
  EXPECT_EQ(store.Barcodes(7), (std::vector<std::string>{"A1", "B2"}));
  EXPECT_EQ(store.FindPackaging(4), (Packaging{4, "Butelka", "123", 50, 0, 1}));
  EXPECT_EQ(store.FindGoodsTotals(7), (GoodsTotals{7, 2000, 500}));
  // The sale gave 3000 and 150, the return 1000 and 50; the record lists both quantities first,
  // hence 3000, 1000, 150, 50.
  EXPECT_EQ(store.FindPackagingTotals(4), (PackagingTotals{4, 3000, 1000, 150, 50}));
}

// A file that an earlier version wrote, each value in its named column and
// every value a different one: the store reads each back into its member.
TEST_F(StoreFileTest, AFileInTheKnownLayoutReadsBackMemberByMember) {
  // The numbers follow the member order: goods run from 1 to 14, with name 'N2' second and barcode
  // 'B3' third. The INSERTs name the columns in reverse, so a reader that went by the order of the
  // values would fail.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
  const char* sql = R"sql(
CREATE TABLE goods(
  plu INTEGER PRIMARY KEY, name TEXT NOT NULL, barcode TEXT NOT NULL,
  price INTEGER NOT NULL, min_quantity INTEGER NOT NULL,
  packaging INTEGER NOT NULL, mu INTEGER NOT NULL, discount INTEGER NOT NULL,
  grp INTEGER NOT NULL, vat INTEGER NOT NULL, quantity_format INTEGER NOT NULL,
  fixed_price INTEGER NOT NULL, discount_flag INTEGER NOT NULL, notebook_flag INTEGER NOT NULL);
CREATE TABLE packaging(
  number INTEGER PRIMARY KEY, name TEXT NOT NULL, barcode TEXT NOT NULL,
  price INTEGER NOT NULL, min_quantity INTEGER NOT NULL, fixed_price INTEGER NOT NULL);
CREATE TABLE goods_totals(
  plu INTEGER PRIMARY KEY, quantity INTEGER NOT NULL, value INTEGER NOT NULL);
CREATE TABLE packaging_totals(
  number INTEGER PRIMARY KEY, sold_quantity INTEGER NOT NULL, returned_quantity INTEGER NOT NULL,
  sold_value INTEGER NOT NULL, returned_value INTEGER NOT NULL);
INSERT INTO goods(notebook_flag, discount_flag, fixed_price, quantity_format, vat, grp, discount, mu,
                  packaging, min_quantity, price, barcode, name, plu)
  VALUES(14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 'B3', 'N2', 1);
INSERT INTO packaging(fixed_price, min_quantity, price, barcode, name, number) VALUES(26, 25, 24, 'B23', 'N22', 21);
INSERT INTO goods_totals(value, quantity, plu) VALUES(33, 32, 31);
INSERT INTO packaging_totals(returned_value, sold_value, returned_quantity, sold_quantity, number)
  VALUES(45, 44, 43, 42, 41);
)sql";
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  // Closed before the assertion, because a failing ASSERT returns from the test at once and would
  // leave the connection open.
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;

  Store store(Path());
  EXPECT_EQ(store.FindGoods(1), (Goods{1, "N2", "B3", 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(store.FindPackaging(21), (Packaging{21, "N22", "B23", 24, 25, 26}));
  EXPECT_EQ(store.FindGoodsTotals(31), (GoodsTotals{31, 32, 33}));
  EXPECT_EQ(store.FindPackagingTotals(41), (PackagingTotals{41, 42, 43, 44, 45}));
}

TEST_F(StoreFileTest, AFileThatIsNotADatabaseIsAnError) {
  std::filesystem::create_directories(Path());  // a directory where the file should be
  // Opening fails inside the constructor, so the exception is all the caller gets and no store
  // exists.
  EXPECT_THROW(Store store(Path()), StoreError);
}

TEST(StoreTest, NextGivesItemsInNumberOrderWhateverTheOrderOfWriting) {
  Store store(":memory:");
  for (std::uint32_t plu : {30u, 2u, 65535u, 11u}) store.PutGoods(SomeGoods(plu));
  std::vector<std::uint32_t> order;
  // Each step asks for the number above the one just received, and the empty optional ends the
  // loop. Written as 30, 2, 65535, 11, the items come back sorted.
  for (auto g = store.NextGoods(0); g; g = store.NextGoods(g->plu)) order.push_back(g->plu);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 11, 30, 65535}));
}

TEST(StoreTest, BarcodesKeepTheirOrderAndOneHolder) {
  Store store(":memory:");
  store.PutGoods(SomeGoods(1));
  store.PutGoods(SomeGoods(2));
  // "Z9" appears twice in one call, and the next call repeats "A1". Both repeats are skipped and
  // keep their first place, so only "M5" joins at the end.
  store.AddBarcodes(1, {"Z9", "A1", "Z9"});
  store.AddBarcodes(1, {"M5", "A1"});
  EXPECT_EQ(store.Barcodes(1), (std::vector<std::string>{"Z9", "A1", "M5"}));
  EXPECT_EQ(store.BarcodeHolder("A1", 2), 1u);
  // Item 1 holds the code but is the one excepted, so nobody else is found.
  EXPECT_EQ(store.BarcodeHolder("A1", 1), std::nullopt);
  // The item's own barcode counts as held as well.
  EXPECT_EQ(store.BarcodeHolder("5901234123457", 1), 2u);
  EXPECT_TRUE(store.DeleteBarcode("A1"));
  // The first call removed the only row, so this one changes none and reports false.
  EXPECT_FALSE(store.DeleteBarcode("A1"));
  EXPECT_EQ(store.Barcodes(1), (std::vector<std::string>{"Z9", "M5"}));
}

TEST(StoreTest, DeletingAnItemTakesItsBarcodesAndTotalsAlong) {
  Store store(":memory:");
  store.PutGoods(SomeGoods(1));
  store.AddBarcodes(1, {"A1"});
  // A sale of zero still writes a totals row, which gives DeleteGoods something to remove.
  store.AddGoodsSale(1, 0, 0);
  store.DeleteGoods(1);
  EXPECT_EQ(store.FindGoods(1), std::nullopt);
  EXPECT_EQ(store.BarcodeHolder("A1", 0), std::nullopt);
  EXPECT_EQ(store.NextGoodsTotals(0), std::nullopt) << "a sales walk must not meet deleted goods";
  store.PutPackaging(Packaging{2, "B", "", 0, 0, 0});
  // As with goods, the zero return exists only to create the row.
  store.AddPackagingReturn(2, 0, 0);
  store.DeletePackaging(2);
  EXPECT_EQ(store.NextPackagingTotals(0), std::nullopt);
}

TEST(StoreTest, TotalsAddUpAndRefuseToPassTheLimitUnchanged) {
  Store store(":memory:");
  store.AddGoodsSale(5, 1000, 250);
  store.AddGoodsSale(5, 500, 125);
  EXPECT_EQ(store.FindGoodsTotals(5), (GoodsTotals{5, 1500, 375}));
  // 1500 is already there, so adding the whole limit would pass it.
  EXPECT_THROW(store.AddGoodsSale(5, kMaxTotal, 0), StoreError);
  // Negative amounts are refused even though the result, 1499, would be in range.
  EXPECT_THROW(store.AddGoodsSale(5, -1, 0), StoreError);
  // One above the limit fails even from zero, and the item had no row before.
  EXPECT_THROW(store.AddPackagingReturn(1, 0, kMaxTotal + 1), StoreError);
  // The refused calls left the sums of the first two: 1000 + 500 and 250 + 125.
  EXPECT_EQ(store.FindGoodsTotals(5), (GoodsTotals{5, 1500, 375}));
  // The failed return must not leave a row of zeros behind.
  EXPECT_EQ(store.FindPackagingTotals(1), std::nullopt);
}

TEST(StoreTest, ResetEmptiesEverything) {
  // The next calls put a row into each of the five tables, so a table that Reset passed over would
  // be noticed below.
  Store store(":memory:");
  store.PutGoods(SomeGoods(1));
  store.AddBarcodes(1, {"A1"});
  store.PutPackaging(Packaging{4, "B", "", 0, 0, 0});
  store.AddGoodsSale(1, 1, 1);
  store.AddPackagingSale(4, 1, 1);
  store.Reset();
  EXPECT_EQ(store.NextGoods(0), std::nullopt);
  EXPECT_EQ(store.BarcodeHolder("A1", 0), std::nullopt);
  EXPECT_EQ(store.NextPackaging(0), std::nullopt);
  EXPECT_EQ(store.NextGoodsTotals(0), std::nullopt);
  EXPECT_EQ(store.NextPackagingTotals(0), std::nullopt);
}

}  // namespace
}  // namespace emulator
