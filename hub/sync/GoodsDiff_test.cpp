#include "sync/GoodsDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/Refused.h"
#include "exchange/Records.h"
#include "format/ExchangeLine.h"
#include "store/KnownState.h"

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
    json line = Held(7);  // the fields the register holds, with every desired one put in
    line.update(desired);
    EXPECT_EQ(diff.upload, json::array({line})) << "the changed item is written whole, every field desired";
  }
}

// A field the desired item does not name is neither compared nor changed:
// the line carries the register's value; null, or "" for a text, clears it.
TEST(GoodsDiffTest, AFieldLeftOutIsLeftAloneAndNullOrEmptyClearsIt) {
  json as_held = Held(7);
  as_held["name"] = "Masło";
  struct Case {
    json desired;
    json fields;  // the change's, [] for none
    json line;    // what the register's item becomes in the written line
  };
  const auto with = [&](json patch) {
    json line = as_held;
    line.merge_patch(patch);
    return line;
  };
  const Case cases[] = {
      {{{"plu", 7}, {"price", "4.50"}},
       json::parse(R"([{"field": "price", "old": "4.20", "new": "4.50"}])"),
       with({{"price", "4.50"}})},
      {{{"plu", 7}, {"price", "4.2"}, {"group", 1}}, json::array(), nullptr},
      {{{"plu", 7}}, json::array(), nullptr},
      {{{"plu", 7}, {"barcode", ""}},
       json::parse(R"([{"field": "barcode", "old": "5900000000017", "new": ""}])"),
       with({{"barcode", ""}})},
      {{{"plu", 7}, {"group", nullptr}, {"fixed_price", nullptr}},
       json::parse(R"([{"field": "fixed_price", "old": true, "new": false},
                       {"field": "group", "old": 1, "new": 0}])"),
       with({{"group", 0}, {"fixed_price", false}})},
      {{{"plu", 7}, {"price", nullptr}},
       json::parse(R"([{"field": "price", "old": "4.20", "new": "0"}])"),
       with({{"price", "0"}})},
  };
  for (const Case& c : cases) {
    const GoodsDiff diff = DiffGoods(json::array({c.desired}), json::array({Held(7)}), false, nullptr);
    if (c.fields.empty()) {
      EXPECT_TRUE(diff.Empty()) << c.desired;
      EXPECT_EQ(diff.equal, json::array({7})) << c.desired;
      continue;
    }
    ASSERT_EQ(diff.change.size(), 1u) << c.desired;
    EXPECT_EQ(diff.change[0]["fields"], c.fields) << c.desired;
    EXPECT_EQ(diff.upload, json::array({c.line})) << c.desired;
    EXPECT_EQ(diff.expected, json::array({c.line})) << "the verify wants the line as written: " << c.desired;
    EXPECT_NO_THROW(GoodsFile(diff.upload)) << c.desired;
  }
}

// The upload, line by line, on a register that refuses a barcode another
// item holds: each line's PLU, or "refused" at the first line refused.
std::map<long long, std::string> Uploaded(std::map<long long, std::string> codes, const json& upload) {
  for (const json& line : upload) {
    const long long plu = line["plu"];
    if (line.value("delete", false)) {
      codes.erase(plu);
      continue;
    }
    const std::string code = line.value("barcode", codes.count(plu) ? codes[plu] : "");
    for (const auto& [other, held] : codes) {
      if (other != plu && !code.empty() && held == code) return {{-1, "refused at PLU " + std::to_string(plu)}};
    }
    codes[plu] = code;
  }
  return codes;
}

// A barcode can move between items: what lets it go is written before what
// takes it, a ring of them broken by writing one item without it first.
TEST(GoodsDiffTest, ABarcodeIsLetGoBeforeAnotherItemTakesIt) {
  struct Case {
    const char* what;
    std::map<long long, std::string> held;
    std::map<long long, std::string> desired;  // delete_missing: the rest go
    size_t lines;
  };
  const Case cases[] = {
      {"an added item takes a deleted one's", {{1, "111"}}, {{2, "111"}}, 2},
      {"a changed item takes a deleted one's", {{1, "111"}, {2, ""}}, {{2, "111"}}, 2},
      {"moved along a chain", {{1, "111"}, {2, "222"}, {3, ""}}, {{1, ""}, {2, "111"}, {3, "222"}}, 3},
      {"swapped", {{1, "111"}, {2, "222"}}, {{1, "222"}, {2, "111"}}, 3},
      {"passed round a ring of three", {{1, "111"}, {2, "222"}, {3, "333"}}, {{1, "222"}, {2, "333"}, {3, "111"}}, 4},
      {"a ring and a chain into it",
       {{1, "111"}, {2, "222"}, {4, "444"}},
       {{1, "222"}, {2, "111"}, {4, "999"}, {5, "444"}},
       5},
  };
  for (const Case& c : cases) {
    json held = json::array();
    for (const auto& [plu, code] : c.held) {
      json item = Held(plu);
      item["barcode"] = code;
      held.push_back(item);
    }
    json desired = json::array();
    for (const auto& [plu, code] : c.desired) {
      json item = Desired(plu);
      item["barcode"] = code;
      desired.push_back(item);
    }
    const GoodsDiff diff = DiffGoods(desired, held, true, nullptr);
    EXPECT_EQ(Uploaded(c.held, diff.upload), c.desired) << c.what << ": " << diff.upload;
    EXPECT_EQ(diff.upload.size(), c.lines) << c.what << ": " << diff.upload;
  }
  // Held by an item that is not written, a code stays there: the register
  // refuses the line, and no order mends that.
  const GoodsDiff kept = DiffGoods(json::array({Desired(2)}), json::array({Held(1)}), false, nullptr);
  EXPECT_EQ(kept.upload, json::array({Desired(2)}));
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
    json upload = json::array();
    if (delete_missing) {
      upload.push_back({{"plu", 2}, {"delete", true}});
      upload.push_back({{"plu", 4}, {"delete", true}});
    }
    upload.push_back(Desired(3));
    EXPECT_EQ(diff.upload, upload) << "delete lines first: an item written may take a deleted one's barcode";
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

// The quantity kind is compared with what the hub last wrote; an item
// written for another field carries that value, or, unknown, says what the
// line sets (fractional quantities).
TEST(GoodsDiffTest, WholeQuantitiesAreComparedWithTheValueLastWritten) {
  struct Case {
    json desired;  // the desired item's whole_quantities; null: cleared; absent: left out
    bool named;
    std::optional<bool> applied;  // none: not known
    bool price_too;               // the price differs as well
    json field;                   // the change's whole_quantities field, null: none
    bool line;                    // the quantity kind of the written line
  };
  const auto field = [](json old_value, bool new_value) {
    return json{{"field", "whole_quantities"}, {"old", old_value}, {"new", new_value}, {"read_back", false}};
  };
  const Case cases[] = {
      {true, true, true, false, nullptr, false},
      {false, true, false, false, nullptr, false},
      {true, true, false, false, field(false, true), true},
      {false, true, true, false, field(true, false), false},
      {true, true, std::nullopt, false, field(nullptr, true), true},
      {nullptr, true, true, false, field(true, false), false},
      {nullptr, false, true, false, nullptr, false},
      {nullptr, false, std::nullopt, false, nullptr, false},
      {nullptr, false, true, true, nullptr, true},
      {nullptr, false, false, true, nullptr, false},
      {nullptr, false, std::nullopt, true, field(nullptr, false), false},
  };
  for (const Case& c : cases) {
    json desired = Desired(7);
    if (c.named) desired["whole_quantities"] = c.desired;
    if (c.price_too) desired["price"] = "9.99";
    std::map<long long, bool> applied;
    if (c.applied) applied[7] = *c.applied;
    const GoodsDiff diff = DiffGoods(json::array({desired}), json::array({Held(7)}), false, &applied);
    const bool written = !c.field.is_null() || c.price_too;
    ASSERT_EQ(diff.Empty(), !written) << desired << " " << c.applied.value_or(false);
    if (!written) continue;
    ASSERT_EQ(diff.change.size(), 1u) << desired;
    json quantity = json::array();
    for (const json& f : diff.change[0]["fields"]) {
      if (f["field"] == "whole_quantities") quantity.push_back(f);
    }
    EXPECT_EQ(quantity, c.field.is_null() ? json::array() : json::array({c.field})) << desired;
    EXPECT_EQ(diff.upload[0].value("whole_quantities", false), c.line) << desired;
    EXPECT_EQ(diff.whole_quantities, (std::map<long long, bool>{{7, c.line}})) << "what the record takes";
    // A verify has no value of its own to compare with.
    EXPECT_EQ(DiffGoods(json::array({desired}), json::array({Held(7)}), false, nullptr).Empty(), !c.price_too);
  }
}

// No line carries the minimum quantity, the unit, the discount and the two
// flags: a write sets them to 0. The item the hub wrote last holds that
// already; for any other written item the difference warns.
TEST(GoodsDiffTest, AWriteOfAnItemTheHubDidNotWriteLastWarnsOfWhatItResets) {
  json cheaper = Desired(1);
  cheaper["price"] = "1.00";
  json other = Desired(2);
  other["price"] = "1.00";
  const json desired = json::array({cheaper, other, Desired(3), Desired(9)});
  const json held = json::array({Held(1), Held(2), Held(3)});
  const std::map<long long, bool> applied = {{2, false}};
  const GoodsDiff diff = DiffGoods(desired, held, false, &applied);
  ASSERT_EQ(diff.warnings.size(), 1u) << diff.ToJson();
  EXPECT_EQ(diff.warnings[0]["plu"], 1) << "not 2, written last by the hub; not 3, not written; not 9, new";
  EXPECT_EQ(diff.warnings[0]["resets"], ResetByWrite());
  EXPECT_EQ(ResetByWrite(), json::parse(R"({"min_quantity": "0", "unit": 0, "discount": 0, "discount_flag": 0,
      "notebook_flag": 0})"));
  const json shown = diff.ToJson();
  EXPECT_EQ(shown["warnings"], diff.warnings);
  EXPECT_EQ(shown["fields"], json::parse(R"({
      "read_back": ["name", "barcode", "price", "fixed_price", "group", "vat", "packaging"],
      "written_not_read_back": ["whole_quantities"],
      "reset_by_write": {"min_quantity": "0", "unit": 0, "discount": 0, "discount_flag": 0, "notebook_flag": 0}})"));
}

TEST(GoodsDiffTest, MismatchNamesWhatIsMissingChangedOrUnexpected) {
  json desired = Desired(2);
  desired["price"] = "9.99";
  const GoodsDiff diff = DiffGoods(json::array({Desired(1), desired}), json::array({Held(2), Held(3)}), true, nullptr);
  EXPECT_EQ(diff.Mismatch(), json::parse(R"([{"plu": 1, "missing": true},
      {"plu": 2, "fields": [{"field": "price", "old": "4.20", "new": "9.99"}]},
      {"plu": 3, "unexpected": true}])"));
}

// The verify's own difference names what the whole one does, in its
// order: items added, deleted, changed in each field (a Polish letter, an
// empty text, a cleared field) and equal, with and without deletes.
TEST(GoodsDiffTest, TheVerifysMismatchIsTheWholeDifferencesMismatch) {
  const auto with = [](long long plu, const char* field, json value) {
    json item = Desired(plu);
    item[field] = std::move(value);
    return item;
  };
  const json held = json::array({Held(1), Held(2), Held(3), Held(5), Held(8)});
  const json cases[] = {
      json::array(),
      json::array({Desired(1), Desired(2), Desired(3), Desired(5), Desired(8)}),
      json::array({Desired(9), with(2, "name", "Mas\u0142o \u017c\u00f3\u0142ty"), Desired(5), with(3, "barcode", ""),
                   with(8, "price", "4.21"), with(1, "group", nullptr), Desired(4)}),
      json::array({with(5, "fixed_price", false), with(2, "vat", 3), with(3, "packaging", 1), with(1, "name", "")}),
  };
  for (const json& expected : cases) {
    for (const bool delete_missing : {false, true}) {
      EXPECT_EQ(GoodsMismatch(expected, held, delete_missing),
                DiffGoods(expected, held, delete_missing, nullptr).Mismatch())
          << expected.dump() << delete_missing;
    }
  }
  EXPECT_EQ(GoodsMismatch(cases[2], held, true).size(), 6u);  // 9 and 4 missing; 2, 3, 8 and 1 changed
}

// The held items as the known state keeps them: lines by PLU.
std::map<long long, std::string> LinesOf(const std::vector<std::vector<std::string>>& fields) {
  std::string file;
  for (const auto& f : fields) file += JoinFields(f) + "\r\n";
  return LinesByPlu("goods", file);
}

// Taking the held items by their lines must make the difference the items
// made of them make: each field equal or not, left out, null, cleared, a
// quantity kind known or not, numbers as a JSON body or a file gives them.
TEST(GoodsDiffTest, TheDifferenceOfHeldLinesIsThatOfTheirItems) {
  const auto line = [](long long plu, std::string name, std::string barcode, std::string price, std::string fixed,
                       std::string group) {
    return std::vector<std::string>{std::to_string(plu),
                                    std::move(name),
                                    std::move(barcode),
                                    std::move(price),
                                    "",
                                    "",
                                    std::move(fixed),
                                    "0",
                                    std::move(group),
                                    "2",
                                    "0"};
  };
  const auto lines = LinesOf({
      line(1, "Mas\x88o", "5900000000017", "4.20", "1", "1"),
      line(2, "Chleb", "", "1.00", "0", "0"),
      line(3, "Woda", "5900000000031", "2.00", "0", "03"),  // a group the register writes with a zero
      line(4, "Sok", "5900000000048", "3.00", "0", "x"),    // a group that is no number
      line(5, "Ser", "5900000000055", "9.99", "0", "1"),    // not desired: kept or deleted
      line(6, "Cukier", "5900000000062", "5.00", "0", "1"),
      line(7, "Mleko", "5900000000079", "2.50", "0", "1"),
      line(8, "Kawa", "5900000000086", "20.00", "0", "1"),
      // Each equal to its desired item in all but one field.
      line(11, "Herbata", "5900000000110", "1.00", "0", "1"),
      line(12, "Herbata", "5900000000120", "1.00", "0", "1"),
      line(13, "Herbata", "5900000000130", "1.00", "0", "1"),
      line(14, "Herbata", "5900000000140", "1.00", "0", "1"),
      line(15, "Herbata", "5900000000150", "1.00", "0", "1"),
      line(16, "Herbata", "5900000000160", "1.00", "0", "1"),
      // Two holding one barcode, the last of them equal: the barcode is
      // its, and the item that takes it need not wait for the other.
      line(30, "Kakao", "5900000000300", "1.00", "0", "1"),
      line(31, "Kakao", "5900000000300", "1.00", "0", "1"),
      line(32, "Kakao", "5900000000320", "1.00", "0", "1"),
      line(40, "A\",\"B", "5900000000400", "1.00", "0", "1"),  // a name holding the separator
      // Two holding one barcode, both written: the first keeps it (its
      // barcode left out), so it waits for the other to let it go.
      line(60, "Kakao", "5900000000600", "1.00", "0", "1"),
      line(61, "Kakao", "5900000000600", "1.00", "0", "1"),
  });
  const json desired = json::parse(R"([
      {"plu": 1, "name": "Masło", "barcode": "5900000000017", "price": "4.2", "fixed_price": true, "group": 1, "vat": 2,
       "packaging": 0},
      {"plu": 2, "price": "1.00", "barcode": null, "name": "Chleb", "group": null},
      {"plu": 3, "group": 3, "price": 2},
      {"plu": 4, "group": 0},
      {"plu": 6, "price": "5.01", "whole_quantities": true},
      {"plu": 7, "whole_quantities": false},
      {"plu": 8, "name": "Kawa\u0001", "fixed_price": 0, "vat": 2},
      {"plu": 9, "name": "Nowy", "price": "1.00", "barcode": "5900000000017"},
      {"plu": 10, "barcode": "5900000000062", "price": "1.00"},
      {"plu": 11, "name": "Herbatka", "barcode": "5900000000110", "price": "1.00", "fixed_price": false, "group": 1},
      {"plu": 12, "name": "Herbata", "barcode": "5900000000121", "price": "1.00", "fixed_price": false, "group": 1},
      {"plu": 13, "name": "Herbata", "barcode": "5900000000130", "price": "1.01", "fixed_price": false, "group": 1},
      {"plu": 14, "name": "Herbata", "barcode": "5900000000140", "price": "1.00", "fixed_price": true, "group": 1},
      {"plu": 15, "name": "Herbata", "barcode": "5900000000150", "price": "1.00", "fixed_price": false, "group": 2},
      {"plu": 16, "name": "Herbata", "barcode": "5900000000160", "price": "1.00", "vat": 3, "packaging": 0},
      {"plu": 32, "barcode": "5900000000300"},
      {"plu": 30, "barcode": ""},
      {"plu": 31, "name": "Kakao", "barcode": "5900000000300"},
      {"plu": 40, "name": "A\",\"B", "price": "1.00"},
      {"plu": 60, "price": "2.00"},
      {"plu": 61, "barcode": ""}
  ])");
  json held = json::array();
  for (const auto& [plu, text] : lines) held.push_back(PriceListItems(text + "\r\n").at(0));
  // A file's desired numbers are signed, a JSON body's unsigned: both.
  json signed_desired = desired;
  for (json& item : signed_desired) {
    for (const char* key : {"plu", "group", "vat", "packaging"}) {
      if (item.contains(key) && item[key].is_number_unsigned()) item[key] = item[key].get<long long>();
    }
  }
  const std::map<long long, bool> applied = {{1, false}, {2, false}, {6, false}, {7, false}, {8, false}};
  for (const json& wanted : {desired, signed_desired}) {
    for (const bool delete_missing : {false, true}) {
      for (const std::map<long long, bool>* known :
           {&applied, static_cast<const std::map<long long, bool>*>(nullptr)}) {
        const std::string what = std::string(wanted[0]["plu"].is_number_unsigned() ? "unsigned" : "signed") +
                                 (delete_missing ? ", deleting" : "") + (known ? ", known" : "");
        const GoodsDiff whole = DiffGoods(wanted, held, delete_missing, known);
        const GoodsDiff by_line = DiffGoodsLines(wanted, lines, delete_missing, known);
        EXPECT_EQ(by_line.ToJson(), whole.ToJson()) << what;
        EXPECT_EQ(by_line.upload, whole.upload) << what;
        EXPECT_EQ(by_line.whole_quantities, whole.whole_quantities) << what;
        EXPECT_EQ(by_line.deleted, whole.deleted) << what;
        // What it expects is the whole difference's, less items it found
        // equal by their lines, and every written line is there.
        std::set<long long> there;
        for (const json& item : by_line.expected) there.insert(item["plu"].get<long long>());
        json of_whole = json::array();
        for (const json& item : whole.expected) {
          if (there.count(item["plu"].get<long long>()) != 0) of_whole.push_back(item);
        }
        EXPECT_EQ(by_line.expected, of_whole) << what;
        for (const json& item : whole.upload) {
          if (!item.contains("delete")) {
            EXPECT_EQ(there.count(item["plu"].get<long long>()), 1u) << what << item;
          }
        }
      }
    }
  }
  // The cases differ as they should: equal by their lines (1, 2, 7) or
  // only as items (3: a price sent as a number), changed, added, kept.
  const GoodsDiff whole = DiffGoods(desired, held, false, &applied);
  const auto upload_plus = [](const GoodsDiff& diff) {
    std::vector<long long> plus;
    for (const json& written : diff.upload) plus.push_back(written["plu"].get<long long>());
    return plus;
  };
  const std::vector<long long> order = upload_plus(whole);
  EXPECT_LT(std::find(order.begin(), order.end(), 61), std::find(order.begin(), order.end(), 60));
  EXPECT_EQ(whole.equal, json::parse("[1, 2, 3, 7, 31, 40]"));
  EXPECT_EQ(whole.ToJson()["counts"], json::parse(R"({"add": 2, "change": 13, "delete": 0, "kept": 1, "equal": 6})"));
  // Without the record of what was written the quantity kind is not
  // compared; with another, 7 is written.
  EXPECT_EQ(DiffGoods(desired, held, false, nullptr).equal, json::parse("[1, 2, 3, 7, 31, 40]"));
  const std::map<long long, bool> other = {{7, true}};
  EXPECT_EQ(DiffGoodsLines(desired, lines, false, &other).equal, json::parse("[1, 2, 3, 31, 40]"));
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
