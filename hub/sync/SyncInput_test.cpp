#include "sync/SyncInput.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Refused.h"
#include "store/SyncRecords.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

TEST(SyncInput, AJsonBodyBecomesTheDesiredStateTheSyncKeeps) {
  const struct {
    SyncKind kind;
    const char* body;
    const char* desired;
  } cases[] = {
      // An amount keeps the text it was sent with.
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "name": "a", "price": 4.20}]})",
       R"({"delete_missing":false,"goods":[{"name":"a","plu":1,"price":"4.20"}]})"},
      {SyncKind::kGoods, R"({"delete_missing": true, "goods": []})", R"({"delete_missing":true,"goods":[]})"},
      // An item that says it is not deleted is an item like any other.
      {SyncKind::kGoods, R"({"goods": [{"plu": 2, "delete": false}]})",
       R"({"delete_missing":false,"goods":[{"plu":2}]})"},
      // null clears any field, "" a text; an amount may have a comma.
      {SyncKind::kGoods, R"({"goods": [{"plu": 3, "name": "", "barcode": "", "price": null, "group": null}]})",
       R"({"delete_missing":false,"goods":[{"barcode":"","group":null,"name":"","plu":3,"price":null}]})"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 4, "price": "4,20"}, {"plu": 5, "price": 4}]})",
       R"({"delete_missing":false,"goods":[{"plu":4,"price":"4,20"},{"plu":5,"price":4}]})"},
      {SyncKind::kBarcodes, R"({"barcodes": [{"plu": 2, "barcodes": ["111", "222"]}], "delete_missing": true})",
       R"({"barcodes":[{"barcodes":["111","222"],"plu":2}],"delete_missing":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(DesiredFromJson(c.kind, c.body).dump(), c.desired) << c.body;
}

TEST(SyncInput, ARefusalNamesItsKindAndTheFieldAtFault) {
  const struct {
    SyncKind kind;
    const char* body;
    const char* refusal;
    const char* field;  // nullptr: the refusal names none
  } cases[] = {
      {SyncKind::kGoods, "[]", "bad_request", "goods"},
      {SyncKind::kGoods, R"({"barcodes": []})", "bad_request", "goods"},
      {SyncKind::kBarcodes, R"({"goods": []})", "bad_request", "barcodes"},
      {SyncKind::kGoods, R"({"goods": {}})", "bad_request", "goods"},
      {SyncKind::kGoods, R"({"goods": [], "delete_missing": "yes"})", "bad_request", "delete_missing"},
      {SyncKind::kGoods, R"({"goods": [], "extra": 1})", "bad_request", "extra"},
      // A desired state holds what is to be there.
      {SyncKind::kGoods, R"({"goods": [{"plu": 1}, {"plu": 2, "delete": true}]})", "bad_request", "delete"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "colour": "red"}]})", "unfaithful_field", "colour"},
      {SyncKind::kBarcodes, R"({"barcodes": [{"plu": 1, "barcodes": ["1;2"]}]})", "unfaithful_field", "barcodes"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1}, {"plu": 1}]})", "duplicate_items", nullptr},
      // A price is an amount, never text: "" clears only a text field, and
      // no numeric field takes it.
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "price": "1.00"}, {"plu": 2, "price": ""}]})", "unfaithful_field",
       "price"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "price": "cheap"}]})", "unfaithful_field", "price"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "price": -0.50}]})", "unfaithful_field", "price"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "price": " 4.20"}]})", "unfaithful_field", "price"},
      {SyncKind::kGoods, R"({"goods": [{"plu": ""}]})", "unfaithful_field", "plu"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "group": ""}]})", "unfaithful_field", "group"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "vat": ""}]})", "unfaithful_field", "vat"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "packaging": ""}]})", "unfaithful_field", "packaging"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "fixed_price": ""}]})", "unfaithful_field", "fixed_price"},
      {SyncKind::kGoods, R"({"goods": [{"plu": 1, "whole_quantities": ""}]})", "unfaithful_field", "whole_quantities"},
      {SyncKind::kGoods, R"({"goods": [)", "bad_json", nullptr},
  };
  for (const auto& c : cases) {
    try {
      DesiredFromJson(c.kind, c.body);
      ADD_FAILURE() << c.body << " was taken";
    } catch (const Refused& e) {
      EXPECT_EQ(e.Kind(), c.refusal) << c.body;
      if (c.field != nullptr) {
        EXPECT_EQ(e.Where().value("field", ""), c.field) << c.body;
      }
    }
  }
  try {
    DesiredFromJson(SyncKind::kGoods, R"({"goods": [{"plu": 1}, {"plu": 2, "delete": true}]})");
    ADD_FAILURE();
  } catch (const Refused& e) {
    EXPECT_EQ(e.Where().value("item", 0), 2);
  }
}

// An upload's exchange file read back gives the items it was written from,
// so a sync from a file wants what the same sync from JSON does. A file's
// line names every field: an empty one is what its upload leaves there.
TEST(SyncInput, AnExchangeFileGivesTheItemsItWasWrittenFrom) {
  const json sparse = DesiredFromFile(SyncKind::kGoods, UploadFileOf(SyncKind::kGoods, json::parse(R"([
      {"plu": 3, "name": "Jabłka"}])")),
                                      false);
  EXPECT_EQ(sparse["goods"], json::parse(R"([{"plu": 3, "name": "Jabłka", "barcode": "", "price": "0",
      "fixed_price": false, "whole_quantities": false, "group": 0, "vat": 0, "packaging": 0}])"));
  const struct {
    SyncKind kind;
    const char* items;
  } cases[] = {
      {SyncKind::kGoods, R"([{"plu": 1, "name": "Chleb żytni", "barcode": "5900000000017", "price": "4.20",
                            "fixed_price": true, "whole_quantities": false, "group": 1, "vat": 2, "packaging": 3},
                           {"plu": 3, "name": "Jabłka", "barcode": "", "price": "0", "fixed_price": false,
                            "whole_quantities": true, "group": 0, "vat": 0, "packaging": 0}])"},
      {SyncKind::kBarcodes, R"([{"plu": 12, "barcodes": ["111", "222"]}, {"plu": 4, "barcodes": ["9"]}])"},
  };
  for (const auto& c : cases) {
    const json items = json::parse(c.items);
    for (const bool delete_missing : {false, true}) {
      EXPECT_EQ(DesiredFromFile(c.kind, UploadFileOf(c.kind, items), delete_missing).dump(),
                DesiredOf(c.kind, items, delete_missing).dump())
          << c.items;
    }
  }
}

TEST(SyncInput, AFileLineThatDeletesOrCannotBeReadIsRefused) {
  const std::string good = UploadFileOf(SyncKind::kGoods, json::parse(R"([{"plu": 1, "name": "a"}])"));
  const struct {
    std::string file;
    const char* refusal;
    const char* field;
    int item;
  } cases[] = {
      {good + UploadFileOf(SyncKind::kGoods, json::parse(R"([{"plu": 9, "delete": true}])")), "bad_request", "delete",
       2},
      {good + "garbage\r\n", "unfaithful_field", "", 2},
      {good + good, "duplicate_items", nullptr, 0},
  };
  for (const auto& c : cases) {
    try {
      DesiredFromFile(SyncKind::kGoods, c.file, false);
      ADD_FAILURE() << c.file << " was taken";
    } catch (const Refused& e) {
      EXPECT_EQ(e.Kind(), c.refusal) << c.file;
      if (c.field != nullptr) {
        EXPECT_EQ(e.Where().value("field", "?"), c.field) << c.file;
        EXPECT_EQ(e.Where().value("item", 0), c.item) << c.file;
      }
    }
  }
}

TEST(SyncInput, ASyncRequestHoldsTheDesiredStatesDumpAndItsItemsText) {
  const struct {
    SyncKind kind;
    const char* desired;
  } cases[] = {
      {SyncKind::kGoods,
       R"({"delete_missing": false, "goods": [{"plu": 1, "name": "Chleb \u017cytni", "price": "4.20"}]})"},
      {SyncKind::kGoods, R"({"basis": "known", "delete_missing": true, "goods": []})"},
      // A restore: members after the items, a quote and a control character escaped.
      {SyncKind::kGoods,
       R"({"basis": "register", "delete_missing": true, "goods": [{"plu": 2, "name": "a\"b\u0001", "price": null,
           "whole_quantities": true}], "restore_barcodes": [{"plu": 2, "barcodes": ["59"]}], "restored_from": "snap-x"})"},
      // Barcodes come before "basis" and "delete_missing".
      {SyncKind::kBarcodes,
       R"({"barcodes": [{"plu": 3, "barcodes": ["1", "2"]}], "basis": "known", "delete_missing": false})"},
      {SyncKind::kBarcodes, R"({"barcodes": [], "delete_missing": true})"},
  };
  for (const auto& c : cases) {
    const json desired = json::parse(c.desired);
    const char* key = KindKey(c.kind);
    const ToolRequest request = SyncRequestOf(desired, c.kind);
    EXPECT_EQ(request.input, desired.dump()) << c.desired;
    ASSERT_TRUE(request.parsed_input) << c.desired;
    EXPECT_EQ(*request.parsed_input, desired) << c.desired;
    ASSERT_TRUE(request.items_text) << c.desired;
    EXPECT_EQ(*request.items_text, desired[key].dump()) << c.desired;
    const bool delete_missing = desired["delete_missing"].get<bool>();
    EXPECT_EQ(DesiredTextOfItems(key, *request.items_text, delete_missing),
              DesiredText(key, desired[key], delete_missing))
        << c.desired;
    EXPECT_EQ(DesiredText(key, desired[key], delete_missing),
              json({{key, desired[key]}, {"delete_missing", delete_missing}}).dump())
        << c.desired;
  }
}

// A file line taken apart in place, field by field, as the read-out's cut
// gives it: numbers as strtol reads them, a name's Polish letters from code
// page 852 and a barcode's from Windows-1250; a name holding the separator
// whole (and so refused as no upload could write it), and a line short of
// fields or out of quotes refused as unreadable.
TEST(SyncInput, AFileLineIsTakenApartAsTheReadOutCutsIt) {
  const auto line = [](std::vector<std::string> fields) {
    std::string joined = "\"";
    for (size_t i = 0; i < fields.size(); ++i) joined += (i > 0 ? "\",\"" : "") + fields[i];
    return joined + "\"\r\n";
  };
  const std::string file = line({" 7", "Sok \xBE\xA5", "59\xBF", "4.20", "", "", "1", "", "+2", "1", "0", ""}) +
                           line({"8", "", "", "", "", "", "", "1", "", "", "", ""});
  EXPECT_EQ(DesiredFromFile(SyncKind::kGoods, file, true).dump(), json::parse(R"({"delete_missing": true, "goods": [
      {"plu": 7, "name": "Sok żą", "barcode": "59ż", "price": "4.20", "fixed_price": true,
       "whole_quantities": false, "group": 2, "vat": 1, "packaging": 0},
      {"plu": 8, "name": "", "barcode": "", "price": "0", "fixed_price": false,
       "whole_quantities": true, "group": 0, "vat": 0, "packaging": 0}]})")
                                                                      .dump());
  try {
    DesiredFromFile(SyncKind::kGoods, file + line({"9", "a\",\"b\",\"c", "", "", "", "", "", "", "", "", "", ""}),
                    false);
    ADD_FAILURE() << "a name holding the separator was taken";
  } catch (const Refused& e) {
    EXPECT_EQ(e.Kind(), "unfaithful_field");
    EXPECT_EQ(e.Where(), json::parse(R"({"field": "name", "item": 3, "character": "\""})"));
  }
  const std::string good = line({"1", "a", "", "", "", "", "", "", "", "", "", ""});
  for (const std::string& bad :
       {good + line({"2", "", "", "", "", "", "", "", "", "", ""}),
        good + "\"2\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\r\n", good + "\"\r\n"}) {
    try {
      DesiredFromFile(SyncKind::kGoods, bad, false);
      ADD_FAILURE() << bad << " was taken";
    } catch (const Refused& e) {
      EXPECT_EQ(e.Kind(), "unfaithful_field") << bad;
      EXPECT_EQ(std::string(e.what()), "line 2 of the file cannot be read") << bad;
      EXPECT_EQ(e.Where().value("item", 0), 2) << bad;
    }
  }
}

}  // namespace
}  // namespace varkel::hub
