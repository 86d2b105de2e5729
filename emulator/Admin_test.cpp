/*
 * Runs the administration functions against a fresh in-memory store and checks both what they
 * write and what they refuse. The first test fills the store with goods, barcodes, packaging and
 * sales and compares the whole text of Dump. The second makes calls that must throw AdminError and
 * then looks for traces of them in the totals.
 */
#include "emulator/Admin.h"

#include <gtest/gtest.h>

namespace emulator {
namespace {

TEST(AdminTest, DumpListsEverythingInNumberOrderWithNamesInUtf8) {
  Store store(":memory:");
  wire::PLUIns goods;
  goods.plu = 20;
  // The escape ends before the "o", which is not a hexadecimal digit, so one byte B3 is stored.
  // The dump must give it back as UTF-8.
  goods.name = "Mas\xB3o";  // "Masło" in Windows-1250
  goods.barcode = "5901234123457";
  // A comma and one decimal go in; the dump shows the canonical 7.50.
  goods.price = "7,5";
  goods.min_quantity = "0.25";
  goods.vat = 1;
  goods.group = 4;
  goods.quantity_format = 3;
  goods.overwrite = goods.overwrite_zero = 1;
  AddGoods(store, goods);
  // The struct is reused, so goods 3 keeps the price, VAT, group and quantity format set for goods
  // 20. It is added second but must be listed first.
  goods.plu = 3;
  goods.name = "Chleb";
  goods.barcode = "";
  AddGoods(store, goods);
  // The expected dump keeps this order, B2 before A1, rather than sorting the codes.
  AddBarcodes(store, 20, {"B2", "A1"});
  wire::PackIns pack;
  pack.number = 9;
  pack.name = "Skrzynka";
  pack.price = "12";
  pack.min_quantity = "0";
  pack.fixed_price = 1;
  pack.overwrite = pack.nonzero = 1;
  AddPackaging(store, pack);
  // Two sales of one item add up in one row: 1.5 + 1 = 2.5 and 11.25 + 7.50 = 18.75.
  Sell(store, 20, "1.5", "11.25");
  Sell(store, 20, "1", "7.50");
  SellPackaging(store, 9, "4", "48");
  // A return is kept beside the sales and not subtracted, so the sold quantity stays 4.
  ReturnPackaging(store, 9, "1", "12,00");

  EXPECT_EQ(Dump(store),
            "goods 3 name=\"Chleb\" barcode=\"\" price=7.50 min_quantity=0.25 packaging=0 mu=0 discount=0 group=4 "
            "vat=1 quantity_format=3 fixed_price=0 discount_flag=0 notebook_flag=0\n"
            "goods 20 name=\"Masło\" barcode=\"5901234123457\" price=7.50 min_quantity=0.25 packaging=0 mu=0 "
            "discount=0 group=4 vat=1 quantity_format=3 fixed_price=0 discount_flag=0 notebook_flag=0\n"
            "barcode 20 B2\n"
            "barcode 20 A1\n"
            "packaging 9 name=\"Skrzynka\" barcode=\"\" price=12.00 min_quantity=0 fixed_price=1\n"
            "goods_totals 20 quantity=2.5 value=18.75\n"
            "packaging_totals 9 sold_quantity=4 returned_quantity=1 sold_value=48.00 returned_value=12.00\n");
}

TEST(AdminTest, RefusalsNameTheReasonAndChangeNothing) {
  Store store(":memory:");
  wire::PLUIns goods;
  goods.plu = 1;
  goods.name = "";
  goods.price = "1";
  goods.min_quantity = "0";
  goods.overwrite = goods.overwrite_zero = 1;
  // Written out instead of EXPECT_THROW because the message is compared too.
  try {
    AddGoods(store, goods);
    FAIL() << "an empty name was taken";
  } catch (const AdminError& error) {
    EXPECT_STREQ(error.what(), "refused with status 1020 NONAME: Pusta nazwa");
  }
  // Goods 1 was just refused, so this also shows that the refused call stored nothing.
  EXPECT_THROW(Sell(store, 1, "1", "1"), AdminError) << "no such goods";
  goods.name = "Chleb";
  AddGoods(store, goods);
  EXPECT_THROW(Sell(store, 1, "-1", "1"), AdminError);
  // Three decimals, where money has two, must be refused and not rounded.
  EXPECT_THROW(Sell(store, 1, "1", "1.001"), AdminError);
  EXPECT_THROW(SellPackaging(store, 1, "1", "1"), AdminError) << "no such packaging";
  EXPECT_THROW(ReturnPackaging(store, 1, "1", "1"), AdminError);
  EXPECT_THROW(AddBarcodes(store, 2, {"A1"}), AdminError);
  EXPECT_EQ(store.NextGoodsTotals(0), std::nullopt);
  EXPECT_EQ(store.NextPackagingTotals(0), std::nullopt);
}

}  // namespace
}  // namespace emulator
