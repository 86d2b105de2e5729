/*
 * Drives a Register through whole requests, as a connection would, and checks statuses, answers
 * and what is left in the store. The fixture pairs one Register with an in-memory store; Bread and
 * Bottle build valid requests that a test then spoils in one field, so a refusal can be traced to
 * that field. Sales and returns are put straight into the store, since no request used here
 * records them. The last test stands apart, as it needs a database file that a second SQLite
 * connection can lock.
 */
#include "emulator/Register.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

#include "hlapi.h"
#include "support/Emulator.h"

#include "wire/RegisterStatus.h"

namespace emulator {
namespace {

namespace reg = wire::reg;

// A valid goods request with both overwrite flags set, so it can be sent repeatedly for one
// number. Group 200 would not survive a signed byte, and VAT rate 6 and quantity format 3 are the
// highest values accepted.
wire::PLUIns Bread(std::uint32_t plu = 1) {
  wire::PLUIns r;
  r.plu = plu;
  r.name = "Chleb";
  // The comma is deliberate: the answer must come back with a point and two decimals.
  r.price = "2,5";
  r.min_quantity = "0";
  r.packaging = 3;
  r.group = 200;
  r.vat = 6;
  r.quantity_format = 3;
  r.fixed_price = 1;
  r.overwrite = 1;
  r.overwrite_zero = 1;
  return r;
}

// A valid packaging request. With overwrite and nonzero both set, neither an existing record nor
// its totals can refuse it.
wire::PackIns Bottle(std::uint32_t number = 1) {
  wire::PackIns r;
  r.number = number;
  r.name = "Butelka";
  r.barcode = "";
  r.price = "0.50";
  r.min_quantity = "0";
  r.overwrite = 1;
  r.nonzero = 1;
  return r;
}

class RegisterTest : public ::testing::Test {
 protected:
  std::uint32_t Status(const wire::Request& request) { return reg_.Handle(request).status; }

  // Reads that must succeed. On failure it records the error and hands back a default answer
  // instead of dereferencing empty fields, so the test goes on to its other expectations. Fields
  // of another answer type make std::get throw, which fails the test.
  template <typename Answer>
  Answer Read(const wire::Request& request) {
    const Reply reply = reg_.Handle(request);
    EXPECT_EQ(reply.status, 0u);
    if (!reply.fields) return Answer{};
    return std::get<Answer>(*reply.fields);
  }

  // Opens a fresh goods walk and collects the numbers until a status other than 0, which must be
  // the end of the walk and not some other refusal.
  std::vector<std::uint32_t> WalkGoods() {
    std::vector<std::uint32_t> seen;
    EXPECT_EQ(Status(wire::CntxPLUInit{0, 0, 49}), 0u);
    // The bound keeps a walk that never ends from hanging the test; the tests here store far fewer
    // than 100 items.
    for (int i = 0; i < 100; ++i) {
      const Reply reply = reg_.Handle(wire::PLURead{0, 1, 49});
      if (reply.status != 0) {
        EXPECT_EQ(reply.status, HLAPI_END_975);
        break;
      }
      seen.push_back(std::get<wire::PLUReadAnswer>(*reply.fields).plu);
    }
    return seen;
  }

  // Declared before reg_, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  Store store_{":memory:"};
  Register reg_{store_};
};

TEST_F(RegisterTest, WrittenGoodsReadBackWithEveryFieldAndACanonicalPrice) {
  wire::PLUIns r = Bread(42);
  // Exactly 40 bytes, the longest name accepted.
  r.name = std::string(40, 'x');
  r.barcode = "5900000000017";
  r.min_quantity = "1,5";
  // Distinct values for unit and discount show up a swap of b7 and b9 in the answer.
  r.mu = 7;
  r.discount = 8;
  r.discount_flag = 1;
  r.notebook_flag = 1;
  ASSERT_EQ(Status(r), 0u);
  const auto a = Read<wire::PLUReadAnswer>(wire::PLURead{42, 1, 49});
  EXPECT_EQ(a.plu, 42);
  EXPECT_EQ(a.name, std::string(40, 'x'));
  EXPECT_EQ(a.barcode, "5900000000017");
  EXPECT_EQ(a.price, "2.50");
  EXPECT_EQ(a.min_quantity, "1.5");
  EXPECT_EQ(a.packaging, 3);
  EXPECT_EQ(a.group, 200);
  EXPECT_EQ(a.vat, 6);
  EXPECT_EQ(a.fixed_price, 1);
  EXPECT_EQ(a.b7, 8);   // discount
  EXPECT_EQ(a.b9, 7);   // unit of measure
  EXPECT_EQ(a.b11, 3);  // quantity format
  EXPECT_EQ(a.b13, 1);  // discount flag
  EXPECT_EQ(a.b14, 1);  // notebook flag
}

// Each case spoils one field of a valid request, so the status expected belongs to that field's
// check. Several values sit just past a limit, such as 65536, a 41-byte name, 14 digits and 256.
TEST_F(RegisterTest, EachInvalidGoodsFieldIsRefusedWithItsOwnStatusAndNothingIsStored) {
  struct Case {
    const char* what;
    std::function<void(wire::PLUIns&)> change;
    std::uint32_t status;
  };
  const Case cases[] = {
      {"number 0", [](auto& r) { r.plu = 0; }, reg::kPluNumber},
      {"number 65536", [](auto& r) { r.plu = 65536; }, reg::kPluNumber},
      {"empty name", [](auto& r) { r.name = ""; }, reg::kNameEmpty},
      {"41-byte name", [](auto& r) { r.name = std::string(41, 'a'); }, reg::kNameTooLong},
      {"line feed in name", [](auto& r) { r.name = "a\nb"; }, reg::kNameChars},
      {"14-digit barcode", [](auto& r) { r.barcode = "12345678901234"; }, reg::kBarcodeForm},
      {"letter in barcode", [](auto& r) { r.barcode = "12345A"; }, reg::kBarcodeForm},
      {"empty price", [](auto& r) { r.price = ""; }, reg::kPriceForm},
      {"negative price", [](auto& r) { r.price = "-1.00"; }, reg::kPriceForm},
      {"three decimals", [](auto& r) { r.price = "1.005"; }, reg::kPriceForm},
      {"price too high", [](auto& r) { r.price = "100000000"; }, reg::kPriceTooHigh},
      {"bad minimum quantity", [](auto& r) { r.min_quantity = "x"; }, reg::kQuantityForm},
      {"packaging 256", [](auto& r) { r.packaging = 256; }, reg::kPackagingNumber},
      {"unit 256", [](auto& r) { r.mu = 256; }, reg::kUnitOrDiscount},
      {"discount 256", [](auto& r) { r.discount = 256; }, reg::kUnitOrDiscount},
      {"group 256", [](auto& r) { r.group = 256; }, reg::kGroup},
      {"VAT rate 7", [](auto& r) { r.vat = 7; }, reg::kVatRate},
      {"quantity format 1", [](auto& r) { r.quantity_format = 1; }, reg::kQuantityFormat},
      {"fixed price 2", [](auto& r) { r.fixed_price = 2; }, reg::kFlag},
      {"notebook flag 2", [](auto& r) { r.notebook_flag = 2; }, reg::kFlag},
      {"overwrite 2", [](auto& r) { r.overwrite = 2; }, reg::kFlag},
      {"reserved 1", [](auto& r) { r.reserved = 1; }, reg::kBadArgument},
  };
  for (const auto& c : cases) {
    wire::PLUIns r = Bread(5);
    c.change(r);
    EXPECT_EQ(Status(r), c.status) << c.what;
  }
  // One look after the loop covers all cases, since a single stored item would be found from
  // position 0.
  EXPECT_EQ(store_.NextGoods(0), std::nullopt);
  // Guards the table itself: were the base request invalid, the cases could be refused for the
  // wrong reason.
  EXPECT_EQ(Status(Bread(5)), 0u) << "the unchanged request is valid";
}

// Takes the two flags through their combinations on one existing item: no overwriting at all,
// overwriting only without sales, and overwriting regardless. The name shows whether the refused
// writes left the record alone.
TEST_F(RegisterTest, OverwritingFollowsItsFlagsAndTheSalesTotals) {
  ASSERT_EQ(Status(Bread(1)), 0u);
  wire::PLUIns again = Bread(1);
  // Also shows that letters outside ASCII are accepted in a name.
  again.name = "Bułka";
  again.overwrite = 0;
  EXPECT_EQ(Status(again), reg::kPluExists);
  // Quantity 1000 is one unit and value 250 is 2.50.
  store_.AddGoodsSale(1, 1000, 250);
  again.overwrite = 1;
  again.overwrite_zero = 0;
  EXPECT_EQ(Status(again), reg::kPluHasSales);
  EXPECT_EQ(store_.FindGoods(1)->name, "Chleb");
  again.overwrite_zero = 1;
  EXPECT_EQ(Status(again), 0u);
  EXPECT_EQ(store_.FindGoods(1)->name, "Bułka");
}

// A code may sit in an item's own barcode field or in its added list, and a clash has to be found
// across both. The test tries own against own, list against list, list against own, and own
// against list.
TEST_F(RegisterTest, ABarcodeBelongsToOneGoodsItem) {
  wire::PLUIns holder = Bread(1);
  holder.barcode = "5900000000017";
  ASSERT_EQ(Status(holder), 0u);
  wire::PLUIns other = Bread(2);
  other.barcode = "5900000000017";
  EXPECT_EQ(Status(other), reg::kBarcodeTaken) << "another item's own barcode";
  other.barcode = "";
  // Item 2 has to exist before the list requests below, which would otherwise stop at
  // kPluNotFound.
  ASSERT_EQ(Status(other), 0u);
  ASSERT_EQ(Status(wire::BarcodeIns{1, "777", 0}), 0u);
  EXPECT_EQ(Status(wire::BarcodeIns{2, "777", 0}), reg::kBarcodeTaken);
  EXPECT_EQ(Status(wire::BarcodeIns{2, "5900000000017", 0}), reg::kBarcodeTaken);
  other.barcode = "777";
  EXPECT_EQ(Status(other), reg::kBarcodeTaken) << "a code in another item's list";
  EXPECT_EQ(Status(holder), 0u) << "rewriting the holder itself is fine";
}

// Covers the refusals first, then a deletion that works, and finally shows through a second item
// that the barcodes went with the goods.
TEST_F(RegisterTest, DeletingGoodsChecksItAndRemovesItsBarcodes) {
  EXPECT_EQ(Status(wire::PLUDel{1, 1, 1, 0}), reg::kPluNotFound);
  EXPECT_EQ(Status(wire::PLUDel{0, 1, 1, 0}), reg::kPluNumber);
  // A wrong constant is refused before the store is asked.
  EXPECT_EQ(Status(wire::PLUDel{1, 0, 1, 0}), reg::kBadArgument);
  ASSERT_EQ(Status(Bread(1)), 0u);
  ASSERT_EQ(Status(wire::BarcodeIns{1, "A1", 0}), 0u);
  // Quantity 0 with a value of 1.00: the value alone must be enough to keep the item from being
  // deleted.
  store_.AddGoodsSale(1, 0, 100);
  EXPECT_EQ(Status(wire::PLUDel{1, 1, 1, 0}), reg::kPluHasSales);
  ASSERT_EQ(Status(Bread(3)), 0u);
  ASSERT_EQ(Status(wire::BarcodeIns{3, "B2", 0}), 0u);
  EXPECT_EQ(Status(wire::PLUDel{3, 1, 1, 0}), 0u);
  EXPECT_EQ(Status(wire::PLURead{3, 1, 49}), reg::kPluNotFound);
  // The code is free again once its item is gone.
  EXPECT_EQ(Status(wire::BarcodeIns{1, "B2", 0}), 0u);
}

TEST_F(RegisterTest, GoodsWalkGivesEveryItemInNumberOrderThenEndsForGood) {
  // Written out of order, so the ascending walk has to come from the store and not from the order
  // of writing. 65535 is the highest number there is.
  for (std::uint32_t plu : {9u, 3u, 65535u}) ASSERT_EQ(Status(Bread(plu)), 0u) << plu;
  ASSERT_EQ(Status(wire::CntxPLUInit{0, 0, 49}), 0u);
  EXPECT_EQ(Read<wire::PLUReadAnswer>(wire::PLURead{0, 1, 49}).plu, 3);
  // An item written behind the walk's position is still met, one before it is not.
  ASSERT_EQ(Status(Bread(5)), 0u);
  // Number 1 lies below the position 3 already reached, so this walk passes it by; the new walk at
  // the end of the test finds it.
  ASSERT_EQ(Status(Bread(1)), 0u);
  EXPECT_EQ(Read<wire::PLUReadAnswer>(wire::PLURead{0, 1, 49}).plu, 5);
  EXPECT_EQ(Read<wire::PLUReadAnswer>(wire::PLURead{0, 1, 49}).plu, 9);
  EXPECT_EQ(Read<wire::PLUReadAnswer>(wire::PLURead{0, 1, 49}).plu, 65535);
  EXPECT_EQ(Status(wire::PLURead{0, 1, 49}), HLAPI_END_975);
  // The position does not move at the end, so asking again gives the same status rather than
  // starting over.
  EXPECT_EQ(Status(wire::PLURead{0, 1, 49}), HLAPI_END_975);
  EXPECT_EQ(WalkGoods(), (std::vector<std::uint32_t>{1, 3, 5, 9, 65535})) << "a new context starts over";
}

// All four walks open without error on an empty store; only the first read reports the end. Items
// and totals end with different statuses, so both are checked.
TEST_F(RegisterTest, AnEmptyRegisterEndsEveryWalkAtOnce) {
  EXPECT_EQ(WalkGoods(), std::vector<std::uint32_t>{});
  ASSERT_EQ(Status(wire::CntxPLUInit{2, 2, 49}), 0u);
  EXPECT_EQ(Status(wire::PLUStatRead{0, 0, 49}), HLAPI_NO_MORE_RECORDS);
  ASSERT_EQ(Status(wire::CntxPackInit{2, 2, 49}), 0u);
  EXPECT_EQ(Status(wire::PackStatRead{0, 0, 49}), HLAPI_NO_MORE_RECORDS);
  ASSERT_EQ(Status(wire::CntxPackInit{0, 0, 49}), 0u);
  EXPECT_EQ(Status(wire::PackRead{0, 49}), HLAPI_END_975);
}

// At first no walk is open, so each sequential read is refused. Then one walk at a time is opened
// and reads belonging to the others must still be refused, even where goods or totals alone are
// shared.
TEST_F(RegisterTest, WalkReadsNeedTheirOwnContext) {
  EXPECT_EQ(Status(wire::PLURead{0, 1, 49}), reg::kNoContext);
  EXPECT_EQ(Status(wire::PLUStatRead{0, 0, 49}), reg::kNoContext);
  EXPECT_EQ(Status(wire::PackRead{0, 49}), reg::kNoContext);
  EXPECT_EQ(Status(wire::PackStatRead{0, 0, 49}), reg::kNoContext);
  ASSERT_EQ(Status(wire::CntxPLUInit{2, 2, 49}), 0u);
  EXPECT_EQ(Status(wire::PLURead{0, 1, 49}), reg::kNoContext);
  EXPECT_EQ(Status(wire::PackStatRead{0, 0, 49}), reg::kNoContext);
  ASSERT_EQ(Status(wire::CntxPackInit{2, 2, 49}), 0u);
  // Opening the packaging totals walk has replaced the goods totals walk, since a connection holds
  // one at a time.
  EXPECT_EQ(Status(wire::PLUStatRead{0, 0, 49}), reg::kNoContext);
}

// No goods or packaging exist here, so a request that got past its constants would answer with a
// not-found or missing-context status; kBadArgument shows that the constants are checked first.
TEST_F(RegisterTest, UnknownModesAndConstantsAreRefused) {
  const wire::Request requests[] = {
      wire::CntxPLUInit{1, 1, 49},
      wire::CntxPLUInit{0, 2, 49},
      wire::CntxPLUInit{0, 0, 48},
      wire::CntxPackInit{3, 3, 49},
      wire::PLURead{1, 0, 49},
      wire::PLUStatRead{1, 0, 49},
      wire::PackRead{1, 0},
      wire::PackStatRead{0, 1, 49},
      wire::PackDel{1, 1, 1, 1},
      wire::BarcodeIns{1, "A", 1},
      wire::BarcodeDel{"A", 0},
      wire::BarcodeRead{1, 0},
      wire::BarcodeDelAllForPLU{1, 2},
  };
  for (const auto& request : requests) {
    // The request kind is printed because the cases carry no text of their own.
    EXPECT_EQ(Status(request), reg::kBadArgument) << wire::RequestKindName(wire::KindOf(request));
  }
}

// Totals are kept apart from programmed goods: item 8 is never written, yet its sales are listed.
// It is also added first and must come second, as the walk goes by number.
TEST_F(RegisterTest, SalesWalkGivesTheTotalsOfEachSoldItem) {
  ASSERT_EQ(Status(Bread(1)), 0u);
  store_.AddGoodsSale(8, 2500, 1999);
  store_.AddGoodsSale(1, 3000, 750);
  ASSERT_EQ(Status(wire::CntxPLUInit{2, 2, 49}), 0u);
  auto a = Read<wire::PLUStatReadAnswer>(wire::PLUStatRead{0, 0, 49});
  // Value comes before quantity in this answer. 750 hundredths read "7.50" and 3000 thousandths
  // "3", without trailing zeros.
  EXPECT_EQ(a, (wire::PLUStatReadAnswer{1, "7.50", "3", "", ""}));
  a = Read<wire::PLUStatReadAnswer>(wire::PLUStatRead{0, 0, 49});
  EXPECT_EQ(a, (wire::PLUStatReadAnswer{8, "19.99", "2.5", "", ""}));
  EXPECT_EQ(Status(wire::PLUStatRead{0, 0, 49}), HLAPI_NO_MORE_RECORDS);
}

TEST_F(RegisterTest, PackagingIsWrittenReadWalkedAndDeletedUnderItsRules) {
  // The packaging range is 1 to 255, so these are the nearest numbers on either side.
  EXPECT_EQ(Status(Bottle(0)), reg::kPackagingNumber);
  EXPECT_EQ(Status(Bottle(256)), reg::kPackagingNumber);
  wire::PackIns bad = Bottle(2);
  bad.name = "";
  EXPECT_EQ(Status(bad), reg::kNameEmpty);
  bad = Bottle(2);
  // Three decimals are refused rather than rounded.
  bad.price = "0.505";
  EXPECT_EQ(Status(bad), reg::kPriceForm);
  bad = Bottle(2);
  bad.fixed_price = 3;
  EXPECT_EQ(Status(bad), reg::kFlag);
  // Written highest first, so the walk below must put 2 before 7.
  ASSERT_EQ(Status(Bottle(7)), 0u);
  ASSERT_EQ(Status(Bottle(2)), 0u);
  EXPECT_EQ(Read<wire::PackReadAnswer>(wire::PackRead{7, 49}),
            (wire::PackReadAnswer{7, "Butelka", "", "0.50", "0", 0}));
  EXPECT_EQ(Status(wire::PackRead{3, 49}), reg::kPackNotFound);
  ASSERT_EQ(Status(wire::CntxPackInit{0, 0, 49}), 0u);
  EXPECT_EQ(Read<wire::PackReadAnswer>(wire::PackRead{0, 49}).number, 2);
  EXPECT_EQ(Read<wire::PackReadAnswer>(wire::PackRead{0, 49}).number, 7);
  EXPECT_EQ(Status(wire::PackRead{0, 49}), HLAPI_END_975);

  wire::PackIns again = Bottle(7);
  again.overwrite = 0;
  EXPECT_EQ(Status(again), reg::kPackExists);
  // Nothing has been sold, so this return alone must count as totals and block both the overwrite
  // and the deletion below.
  store_.AddPackagingReturn(7, 1000, 50);
  again.overwrite = 1;
  again.nonzero = 0;
  EXPECT_EQ(Status(again), reg::kPackHasTotals);
  EXPECT_EQ(Status(wire::PackDel{7, 1, 1, 0}), reg::kPackHasTotals);
  EXPECT_EQ(Status(wire::PackDel{3, 1, 1, 0}), reg::kPackNotFound);
  // Number 2 has no totals, which is why it can go while number 7 cannot.
  EXPECT_EQ(Status(wire::PackDel{2, 1, 1, 0}), 0u);
  EXPECT_EQ(Status(wire::PackRead{2, 49}), reg::kPackNotFound);
}

// Packaging totals need no packaging record either. Sales and returns of number 3 are gathered in
// one answer, and number 1, which has only a return, shows zeros for what was sold.
TEST_F(RegisterTest, PackagingTotalsWalkGivesSoldAndReturnedAmounts) {
  store_.AddPackagingSale(3, 10000, 500);
  store_.AddPackagingReturn(3, 4000, 200);
  store_.AddPackagingReturn(1, 1000, 50);
  ASSERT_EQ(Status(wire::CntxPackInit{2, 2, 49}), 0u);
  EXPECT_EQ(Read<wire::PackStatReadAnswer>(wire::PackStatRead{0, 0, 49}),
            (wire::PackStatReadAnswer{1, "0", "1", "0.00", "0.50", ""}));
  // 10000 and 4000 thousandths give "10" and "4"; 500 and 200 hundredths give "5.00" and "2.00".
  // Quantities come before values here, unlike in the goods totals.
  EXPECT_EQ(Read<wire::PackStatReadAnswer>(wire::PackStatRead{0, 0, 49}),
            (wire::PackStatReadAnswer{3, "10", "4", "5.00", "2.00", ""}));
  EXPECT_EQ(Status(wire::PackStatRead{0, 0, 49}), HLAPI_NO_MORE_RECORDS);
}

TEST_F(RegisterTest, BarcodeListIsAddedReadAndDeleted) {
  ASSERT_EQ(Status(Bread(4)), 0u);
  EXPECT_EQ(Status(wire::BarcodeRead{4, 1}), HLAPI_END_903);
  ASSERT_EQ(Status(wire::BarcodeIns{4, "111\n222\n", 0}), 0u) << "a final line feed ends the list";
  // The answer below shows 111 once, in its first place, with 333 added at the end.
  ASSERT_EQ(Status(wire::BarcodeIns{4, "333\n111", 0}), 0u) << "a code the item holds is no error";
  // The read-out of the tool opens a sales context before every barcode read.
  ASSERT_EQ(Status(wire::CntxPLUInit{2, 2, 49}), 0u);
  EXPECT_EQ(Read<wire::BarcodeReadAnswer>(wire::BarcodeRead{4, 1}), (wire::BarcodeReadAnswer{4, "111\n222\n333"}));
  EXPECT_EQ(Status(wire::BarcodeDel{"222", 1}), 0u);
  EXPECT_EQ(Status(wire::BarcodeDel{"22", 1}), reg::kBarcodeNotFound) << "only whole codes are deleted";
  EXPECT_EQ(Status(wire::BarcodeDel{"222", 1}), reg::kBarcodeNotFound);
  // Removing the middle code leaves a single line feed between its neighbours.
  EXPECT_EQ(Read<wire::BarcodeReadAnswer>(wire::BarcodeRead{4, 1}).barcodes, "111\n333");
  EXPECT_EQ(Status(wire::BarcodeDelAllForPLU{4, 1}), 0u);
  EXPECT_EQ(Status(wire::BarcodeRead{4, 1}), HLAPI_END_903);
  EXPECT_EQ(Status(wire::BarcodeDelAllForPLU{4, 1}), 0u) << "nothing left to delete is no error";
}

// Item 4 is missing at first, so valid requests stop at kPluNotFound; once it exists, the entries
// themselves are put to the test.
TEST_F(RegisterTest, BarcodeRequestsForMissingGoodsAndBadEntriesAreRefusedWhole) {
  EXPECT_EQ(Status(wire::BarcodeIns{4, "111", 0}), reg::kPluNotFound);
  EXPECT_EQ(Status(wire::BarcodeRead{4, 1}), reg::kPluNotFound);
  EXPECT_EQ(Status(wire::BarcodeDelAllForPLU{4, 1}), reg::kPluNotFound);
  EXPECT_EQ(Status(wire::BarcodeRead{0, 1}), reg::kPluNumber);
  ASSERT_EQ(Status(Bread(4)), 0u);
  // In turn: no entry at all, twice; an empty entry in the middle and at the start; a blank; a
  // carriage return; 21 characters, one too many; a tab; and bytes outside ASCII.
  const char* bad_lists[] = {"",      "\n",      "111\n\n222", "\n111", "11 1", "111\r", "123456789012345678901",
                             "ab\tc", "\xB3\xB9"};
  for (const char* list : bad_lists) {
    EXPECT_EQ(Status(wire::BarcodeIns{4, list, 0}), reg::kBarcodeEntry) << '"' << list << '"';
  }
  // The first entry is valid on its own, so adding codes while still splitting the list would
  // leave it behind.
  EXPECT_EQ(Status(wire::BarcodeIns{4, "good\n\nbad", 0}), reg::kBarcodeEntry);
  EXPECT_EQ(Status(wire::BarcodeRead{4, 1}), HLAPI_END_903) << "a refused list adds none of its codes";
}

TEST_F(RegisterTest, BarcodeListStopsWhereItsAnswerWouldPass256Bytes) {
  ASSERT_EQ(Status(Bread(4)), 0u);
  // Twelve codes of 20 bytes and their 11 line feeds take 251 bytes.
  std::string list;
  // Each code is 18 letters and a two-digit number from 10 to 21, which keeps them distinct and at
  // the full 20 bytes.
  for (int i = 0; i < 12; ++i) list += (i ? "\n" : "") + std::string(18, 'A') + std::to_string(10 + i);
  ASSERT_EQ(Status(wire::BarcodeIns{4, list, 0}), 0u);
  EXPECT_EQ(Status(wire::BarcodeIns{4, "12345", 0}), reg::kBarcodeListFull) << "251 + 1 + 5 bytes";
  // Reaches exactly 256 bytes, which is still allowed.
  EXPECT_EQ(Status(wire::BarcodeIns{4, "1234", 0}), 0u) << "251 + 1 + 4 bytes";
  EXPECT_EQ(Read<wire::BarcodeReadAnswer>(wire::BarcodeRead{4, 1}).barcodes.size(), 256u);

  // A list far beyond the limit is refused whole, without a trace.
  ASSERT_EQ(Status(Bread(5)), 0u);
  std::string huge;
  // The entries run from "C0" to "C4999", at most 5 bytes each and all valid, so only the total
  // length can refuse them.
  for (int i = 0; i < 5000; ++i) huge += "C" + std::to_string(i) + "\n";
  EXPECT_EQ(Status(wire::BarcodeIns{5, huge, 0}), reg::kBarcodeListFull);
  EXPECT_EQ(Status(wire::BarcodeRead{5, 1}), HLAPI_END_903);
}

// Two Registers over one store stand for two connections: the goods are shared, the walk is not.
TEST_F(RegisterTest, EachConnectionWalksOnItsOwn) {
  for (std::uint32_t plu : {1u, 2u}) ASSERT_EQ(Status(Bread(plu)), 0u);
  Register other(store_);
  ASSERT_EQ(Status(wire::CntxPLUInit{0, 0, 49}), 0u);
  EXPECT_EQ(Read<wire::PLUReadAnswer>(wire::PLURead{0, 1, 49}).plu, 1);
  EXPECT_EQ(other.Handle(wire::PLURead{0, 1, 49}).status, reg::kNoContext);
  ASSERT_EQ(other.Handle(wire::CntxPLUInit{0, 0, 49}).status, 0u);
  EXPECT_EQ(std::get<wire::PLUReadAnswer>(*other.Handle(wire::PLURead{0, 1, 49}).fields).plu, 1);
  // The other Register's reads have not moved this position, which still stands after item 1.
  EXPECT_EQ(Read<wire::PLUReadAnswer>(wire::PLURead{0, 1, 49}).plu, 2);
}

TEST(RegisterStorageTest, AStoreThatCannotWriteAnswersStorageAndNeverSuccess) {
  varkel::testkit::TestTempDir dir("emulator-locked");
  // A file is used because a private in-memory database could not be locked from a second
  // connection.
  Store store(dir.Path("register.db"), Sync::kNormal, 50);
  Register reg(store);
  // Another process holds the file locked for writing.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir.Path("register.db").c_str(), &other), SQLITE_OK);
  // An exclusive transaction keeps other connections from writing until it is rolled back.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  wire::PLUIns goods = Bread(1);
  // With no barcode and both overwrite flags set, the request goes straight to the write, so it is
  // the write that fails.
  EXPECT_EQ(reg.Handle(goods).status, reg::kStorage);
  EXPECT_EQ(reg.Handle(Bottle(1)).status, reg::kStorage);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The same Register and store work again once the lock is gone, so a storage failure does not
  // end the connection's use.
  EXPECT_EQ(reg.Handle(goods).status, 0u);
}

}  // namespace
}  // namespace emulator
