#include "sync/GoodsDiff.h"

#include <gtest/gtest.h>

#include "base/Refused.h"
#include "exchange/Records.h"
#include "format/ExchangeLine.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// A price-list item as the register gives it back: the name's "ł" in code
// page 852.
json Held(long long plu) {
  return PriceListItems(
             JoinFields({std::to_string(plu), "Mas\x88o", "5900000000017", "4.20", "", "", "1", "0", "1", "2", "0"}) +
             "\r\n")
      .at(0);
}

// The same item as a desired one spells it.
json Desired(long long plu) {
  return {{"plu", plu}, {"name", "Masło"}, {"barcode", "5900000000017"}, {"price", "4.2"}, {"fixed_price", true},
          {"group", 1}, {"vat", 2}};
}

TEST(GoodsDiffTest, EachFieldThatDiffersIsAChangeWithItsOldAndNewValue) {
  struct Case {
    const char* field;
    json desired;
    json old_value;  // null: no change expected
  };
  const Case cases[] = {
      {"name", "Maslo", "Masło"},
      {"name", "Masło", nullptr},  // UTF-8 in, the read-out's code pages back: one name
      {"name", "Masło extra", "Masło"},
      {"barcode", "5900000000024", "5900000000017"},
      {"barcode", "", "5900000000017"},
      {"price", "4.50", "4.20"},
      {"price", "4.20", nullptr},
      {"price", "004,2", nullptr},
      {"price", 4, "4.20"},
      {"price", "42", "4.20"},
      {"fixed_price", false, true},
      {"group", 3, 1},
      {"vat", 1, 2},
      {"packaging", 5, 0},
      {"packaging", 0, nullptr},
  };
  for (const Case& c : cases) {
    json desired = Desired(7);
    desired[c.field] = c.desired;
    const GoodsDiff diff = DiffGoods(json::array({desired}), json::array({Held(7)}), false, nullptr);
    if (c.old_value.is_null()) {
      EXPECT_EQ(diff.equal, json::array({7})) << c.field << " " << c.desired;
      EXPECT_TRUE(diff.Empty()) << c.field << " " << c.desired;
      continue;
    }
    EXPECT_EQ(diff.change,
              json::parse(R"([{"plu": 7, "fields": [{"field": ")" + std::string(c.field) + R"(", "old": )" +
                          c.old_value.dump() + R"(, "new": )" + c.desired.dump() + "}]}]"))
        << c.field << " " << c.desired;
    EXPECT_EQ(diff.upload, json::array({desired})) << "the changed item is written whole, as desired";
  }
}

TEST(GoodsDiffTest, AFieldLeftOutIsTheRegistersEmptyValue) {
  json held = Held(7);
  held["barcode"] = "";
  held["group"] = 0;
  json desired = Desired(7);
  desired.erase("barcode");
  desired.erase("group");
  EXPECT_TRUE(DiffGoods(json::array({desired}), json::array({held}), false, nullptr).Empty());
  desired.erase("vat");
  const GoodsDiff diff = DiffGoods(json::array({desired}), json::array({held}), false, nullptr);
  ASSERT_EQ(diff.change.size(), 1u);
  EXPECT_EQ(diff.change[0]["fields"], json::parse(R"([{"field": "vat", "old": 2, "new": 0}])"));
}

TEST(GoodsDiffTest, HeldItemsNotDesiredAreDeletedOnlyWhenAsked) {
  const json desired = json::array({Desired(1), Desired(3)});
  const json held = json::array({Held(1), Held(2), Held(4)});
  for (const bool delete_missing : {false, true}) {
    const GoodsDiff diff = DiffGoods(desired, held, delete_missing, nullptr);
    EXPECT_EQ(diff.add, json::array({Desired(3)}));
    EXPECT_EQ(diff.equal, json::array({1}));
    const json others = json::array({Held(2), Held(4)});
    EXPECT_EQ(diff.remove, delete_missing ? others : json::array());
    EXPECT_EQ(diff.kept, delete_missing ? json::array() : others);
    json upload = json::array({Desired(3)});
    if (delete_missing) {
      upload.push_back({{"plu", 2}, {"delete", true}});
      upload.push_back({{"plu", 4}, {"delete", true}});
    }
    EXPECT_EQ(diff.upload, upload);
    const json j = diff.ToJson();
    EXPECT_EQ(j["counts"], json({{"add", 1},
                                 {"change", 0},
                                 {"delete", delete_missing ? 2 : 0},
                                 {"kept", delete_missing ? 0 : 2},
                                 {"equal", 1}}));
    EXPECT_EQ(j["uncompared"], json::array({"whole_quantities"}));
    EXPECT_EQ(j["delete"], diff.remove);
  }
}

TEST(GoodsDiffTest, WholeQuantitiesAreComparedWithTheValueLastApplied) {
  struct Case {
    std::optional<bool> desired;  // none: left out of the desired item
    std::optional<bool> applied;  // none: never written through the hub
    bool written;
  };
  const Case cases[] = {{true, true, false},
                        {false, false, false},
                        {true, false, true},
                        {false, true, true},
                        {true, std::nullopt, true},
                        {std::nullopt, true, false},
                        {std::nullopt, std::nullopt, false}};
  for (const Case& c : cases) {
    json desired = Desired(7);
    if (c.desired) desired["whole_quantities"] = *c.desired;
    std::map<long long, bool> applied;
    if (c.applied) applied[7] = *c.applied;
    const GoodsDiff diff = DiffGoods(json::array({desired}), json::array({Held(7)}), false, &applied);
    ASSERT_EQ(diff.Empty(), !c.written) << desired;
    if (!c.written) continue;
    ASSERT_EQ(diff.change.size(), 1u) << desired;
    EXPECT_EQ(diff.change[0]["fields"], json::array({{{"field", "whole_quantities"},
                                                      {"old", c.applied ? json(*c.applied) : json()},
                                                      {"new", *c.desired},
                                                      {"read_back", false}}}));
    // A verify has no value of its own to compare with.
    EXPECT_TRUE(DiffGoods(json::array({desired}), json::array({Held(7)}), false, nullptr).Empty());
  }
}

TEST(GoodsDiffTest, MismatchNamesWhatIsMissingChangedOrUnexpected) {
  json desired = Desired(2);
  desired["price"] = "9.99";
  const GoodsDiff diff = DiffGoods(json::array({Desired(1), desired}), json::array({Held(2), Held(3)}), true, nullptr);
  EXPECT_EQ(diff.Mismatch(), json::parse(R"([{"plu": 1, "missing": true},
      {"plu": 2, "fields": [{"field": "price", "old": "4.20", "new": "9.99"}]},
      {"plu": 3, "unexpected": true}])"));
}

TEST(GoodsDiffTest, DuplicatesAreRefusedNamingEachItemOnce) {
  RefuseDuplicates(json::array({Desired(1), Desired(2)}));
  try {
    RefuseDuplicates(json::array({Desired(9), Desired(5), Desired(9), Desired(5), Desired(9), Desired(1)}));
    FAIL() << "duplicates taken";
  } catch (const Refused& e) {
    EXPECT_EQ(e.Kind(), "duplicate_items");
    EXPECT_EQ(e.Where(), json::parse(R"({"details": {"plu": [5, 9]}})"));
  }
}

TEST(GoodsDiffTest, AmountsCompareByValue) {
  EXPECT_TRUE(SameAmount("4.20", "4.2"));
  EXPECT_TRUE(SameAmount("0.50", ".50") == false);
  EXPECT_TRUE(SameAmount("0", "0.00"));
  EXPECT_TRUE(SameAmount("10", "10.0"));
  EXPECT_FALSE(SameAmount("10", "1.0"));
  EXPECT_FALSE(SameAmount("1.05", "1.5"));
  EXPECT_FALSE(SameAmount("abc", "4.20"));
}

}  // namespace
}  // namespace varkel::hub
