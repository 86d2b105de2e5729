#include "exchange/Records.h"

#include <gtest/gtest.h>

#include <clocale>

#include "base/Refused.h"
#include "format/ExchangeLine.h"
#include "format/Layouts.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

TEST(Records, GoodsItemsBecomeTwelveFieldLines) {
  const json items = ParseUpload(R"([
    {"plu": 1, "name": "Chleb żytni", "barcode": "5900000000017", "price": "4.20", "fixed_price": true,
     "whole_quantities": true, "group": 1, "vat": 2, "packaging": 3},
    {"plu": 3, "name": "Jabłka", "price": 3.49},
    {"plu": 9, "delete": true}])");
  EXPECT_EQ(GoodsFile(items),
            "\"1\",\"Chleb \xBEytni\",\"5900000000017\",\"4.20\",\"\",\"\",\"1\",\"1\",\"1\",\"2\",\"3\",\"\"\r\n"
            "\"3\",\"Jab\x88ka\",\"\",\"3.49\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
            "\"9\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"K\"\r\n");
}

TEST(Records, PackagingAndBarcodeLines) {
  EXPECT_EQ(PackagingFile(json::parse(R"([{"number": 2, "name": "Słoik", "price": "0.30", "fixed_price": true}])")),
            "\"2\",\"S\x88oik\",\"\",\"0.30\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"\r\n");
  EXPECT_EQ(BarcodesFile(json::parse(R"([{"plu": 12, "barcodes": ["111", "222"]}, {"plu": 4, "barcodes": ["9"],
                                         "delete": true}])")),
            "\"12\",\"111;222\",\"\"\r\n\"4\",\"9\",\"K\"\r\n");
}

// Each refusal names the field and the item (counted from 1).
TEST(Records, RefusalsNameTheFieldAndTheItem) {
  struct Case {
    const char* items;
    const char* field;
    int item;
  };
  const Case cases[] = {
      {R"([{"plu": 1}, {"plu": 0}])", "plu", 2},
      {R"([{"plu": 65536}])", "plu", 1},
      {R"([{"name": "x"}])", "plu", 1},
      {R"([{"plu": 1, "vat": -1}])", "vat", 1},
      {R"([{"plu": 1, "price": true}])", "price", 1},
      {R"([{"plu": 1, "colour": "red"}])", "colour", 1},
      {R"([{"plu": 1, "fixed_price": 1}])", "fixed_price", 1},
      {R"([{"plu": 1, "name": "a\",\"b"}])", "name", 1},
      {R"([{"plu": 1, "barcode": "12\","}])", "barcode", 1},  // the tool would cut at its ","
      {R"([{"plu": 1, "name": "Grätz"}])", "name", 1},
      // A key of no field is named before any field's fault, null or not.
      {R"([{"plu": 0, "zebra": 1}])", "zebra", 1},
      {R"([{"plu": 1}, {"a": null, "plu": 1, "vat": -1}])", "a", 2},
  };
  for (const Case& c : cases) {
    try {
      GoodsFile(json::parse(c.items));
      ADD_FAILURE() << c.items << " was taken";
    } catch (const Refused& e) {
      EXPECT_EQ(e.Kind(), "unfaithful_field") << c.items;
      EXPECT_EQ(e.Where()["field"], c.field) << c.items;
      EXPECT_EQ(e.Where()["item"], c.item) << c.items;
    }
  }
  // Only a delete that is true spares a barcodes line its codes.
  EXPECT_EQ(BarcodesFile(json::parse(R"([{"plu": 4, "delete": true}])")), "\"4\",\"\",\"K\"\r\n");
  for (const char* items : {R"([{"plu": 4, "delete": false}])", R"([{"plu": 4, "delete": "yes"}])"}) {
    try {
      BarcodesFile(json::parse(items));
      ADD_FAILURE() << items << " was taken";
    } catch (const Refused& e) {
      EXPECT_EQ(e.Where()["field"], "barcodes") << items;
    }
  }
  try {
    BarcodesFile(json::parse(R"([{"plu": 1, "barcodes": ["1;2"]}])"));
    ADD_FAILURE();
  } catch (const Refused& e) {
    EXPECT_EQ(e.Where()["character"], ";");
  }
}

// An amount sent as a JSON number goes to the line as the caller wrote it,
// never through a double.
TEST(Records, AnAmountSentAsANumberKeepsItsOwnText) {
  const std::string numbers[] = {
      "4.20", "1e23", "0.1", "12.340", "2E-2", "1.5e+3", "-0.50", "123456789012345678901234567890", "100", "0"};
  for (const std::string& price : numbers) {
    const std::string body = R"({"goods": [{"plu": 1, "price": )" + price + "}]}";
    EXPECT_EQ(GoodsFile(ParseUpload(body)["goods"]),
              "\"1\",\"\",\"\",\"" + price + "\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n")
        << price;
    const std::string packaging = R"([{"number": 1, "price": )" + price + "}]";
    const std::string start = "\"1\",\"\",\"\",\"" + price + "\",";
    EXPECT_EQ(PackagingFile(ParseUpload(packaging)).substr(0, start.size()), start) << price;
  }
}

// The JSON parser reads numbers with the locale's decimal point; the text
// that goes to the line keeps the '.' that was sent.
TEST(Records, AnAmountKeepsItsPointWhateverTheLocale) {
  const std::string was = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "pl_PL.UTF-8") && !std::setlocale(LC_NUMERIC, "Polish_Poland.1250")) {
    GTEST_SKIP() << "no Polish locale here to read numbers with a decimal comma";
  }
  const std::string line = GoodsFile(ParseUpload(R"([{"plu": 1, "price": 4.20}])"));
  std::setlocale(LC_NUMERIC, was.c_str());
  EXPECT_EQ(line.substr(0, 17), "\"1\",\"\",\"\",\"4.20\",");
}

// Only amounts keep their text: another field's number is a number, and a
// number that did not come through ParseUpload cannot be written as sent.
TEST(Records, NumbersElsewhereAreNotTakenAsText) {
  const struct {
    const char* items;
    const char* field;
  } cases[] = {
      {R"([{"plu": 1.5}])", "plu"},
      {R"([{"plu": 1, "group": 2.0}])", "group"},
      {R"([{"plu": 1, "name": 4.5}])", "name"},
      {R"([{"plu": 1, "barcode": 5.9e12}])", "barcode"},
      {R"([{"plu": 1, "price": [4.20]}])", "price"},
  };
  for (const auto& c : cases) {
    try {
      GoodsFile(ParseUpload(c.items));
      ADD_FAILURE() << c.items << " was taken";
    } catch (const Refused& e) {
      EXPECT_EQ(e.Where()["field"], c.field) << c.items;
    }
  }
  try {
    GoodsFile(json::parse(R"([{"plu": 1, "price": 4.20}])"));
    ADD_FAILURE() << "a double's digits were written as the amount";
  } catch (const Refused& e) {
    EXPECT_EQ(e.Kind(), "unfaithful_field");
    EXPECT_NE(std::string(e.what()).find("as text"), std::string::npos) << e.what();
  }
}

TEST(Records, AnUploadIsParsedAsJsonIsParsed) {
  EXPECT_EQ(ParseUpload(R"({"goods": [{"plu": 1, "name": "A", "fixed_price": true, "delete": null}], "x": [1, -2]})"),
            json::parse(R"({"goods": [{"plu": 1, "name": "A", "fixed_price": true, "delete": null}], "x": [1, -2]})"));
  for (const char* bad : {"", "[", R"({"price": 1e999})", "[1] x", "{\"a\": 01}"}) {
    EXPECT_THROW(ParseUpload(bad), json::exception) << bad;
  }
}

TEST(Records, ADoubleQuoteThatTheToolReadsRightIsKept) {
  EXPECT_NO_THROW(GoodsFile(json::parse(R"([{"plu": 1, "barcode": "12\"", "price": ",\"1"}])")));
  EXPECT_EQ(GoodsFile(json::parse(R"([{"plu": 1, "name": "Sok \"Tymbark\""}])")).substr(0, 20),
            "\"1\",\"Sok \"Tymbark\"\",");
}

TEST(Records, ReadOutLinesBecomeObjects) {
  const json goods = PriceListItems(
      "\"1\",\"Chleb \xBEytni\",\"5900000000017\",\"4.20\",\"\",\"\",\"1\",\"0\",\"1\",\"2\",\"3\"\r\n"
      "\"7\",\"a\",\"b\",\"c\",\"\",\"\",\"0\",\"0\",\"0\",\"0\",\"0\"\r\n");
  ASSERT_EQ(goods.size(), 2u);
  EXPECT_EQ(goods[0], json::parse(R"({"plu": 1, "name": "Chleb żytni", "barcode": "5900000000017", "price": "4.20",
                                      "fixed_price": true, "group": 1, "vat": 2, "packaging": 3})"));
  EXPECT_EQ(SalesItems("\"2\",\"\",\"\",\"0\",\"3\",\"23.97\",\"0\",\"0\",\"0\",\"0\",\"0\"\r\n")[0],
            json::parse(R"({"plu": 2, "quantity": "3", "value": "23.97"})"));
  EXPECT_EQ(PackagingSalesItems("\"1\",\"\",\"\",\"0\",\"24\",\"12.00\",\"0\",\"10\",\"5.00\",\"\",\"\"\r\n")[0],
            json::parse(R"({"number": 1, "sold_quantity": "24", "sold_value": "12.00", "returned_quantity": "10",
                            "returned_value": "5.00"})"));
  EXPECT_EQ(BarcodeItems("\"12\",\"111;222\"\r\n")[0], json::parse(R"({"plu": 12, "barcodes": ["111", "222"]})"));
}

// Each price-list line's item, field by field: Polish letters of code page
// 852 in the name and Windows-1250 elsewhere, empty fields, numbers that
// are not numbers (kept as their text).
TEST(Records, APriceListItemHoldsEachFieldOfItsLine) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"1", "Chleb \xBEytni \xA5\x86\xA9\x88", "5900000000017", "4.20", "", "", "1", "0", "1", "2", "3"},
       R"({"plu": 1, "name": "Chleb żytni ąćęł", "barcode": "5900000000017", "price": "4.20", "fixed_price": true,
           "group": 1, "vat": 2, "packaging": 3})"},
      {{"65535", "", "", "", "", "", "", "", "", "", ""},
       R"({"plu": 65535, "name": "", "barcode": "", "price": "", "fixed_price": false, "group": "", "vat": "",
           "packaging": ""})"},
      {{"7", "\x97ma", "\xB9\x9C", "x", "", "", "0", "9", "-3", "abc", "07"},
       R"({"plu": 7, "name": "Śma", "barcode": "ąś", "price": "x", "fixed_price": false, "group": -3, "vat": "abc",
           "packaging": 7})"},
  };
  std::string file;
  for (const auto& [fields, item] : cases) file += JoinFields(fields) + "\r\n";
  const json items = PriceListItems(file);
  ASSERT_EQ(items.size(), std::size(cases));
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], json::parse(cases[i].second)) << i;
}

TEST(Records, ItemsThatAreNotAnArrayAreABadRequest) {
  for (const char* items : {R"({"plu": 1})", "null", R"("goods")"}) {
    try {
      GoodsFile(json::parse(items));
      ADD_FAILURE() << items << " was taken";
    } catch (const Refused& e) {
      EXPECT_EQ(e.Kind(), "bad_request") << items;
      EXPECT_STREQ(e.what(), R"("goods" must be an array of objects)") << items;
    }
  }
}

TEST(Records, ANameHoldingTheSeparatorStaysWhole) {
  const json goods = PriceListItems("\"1\",\"a\",\"b\",\"\",\"4.20\",\"\",\"\",\"1\",\"0\",\"1\",\"2\",\"3\"\r\n");
  ASSERT_EQ(goods.size(), 1u);
  EXPECT_EQ(goods[0]["name"], "a\",\"b");
  EXPECT_EQ(goods[0]["price"], "4.20");
}

TEST(Records, AnUnreadableReadOutLineIsTheToolsFailure) {
  for (const auto& read : {+[] { PriceListItems("\"1\",\"short\"\r\n"); }, +[] { SalesItems("garbage\r\n"); }}) {
    try {
      read();
      ADD_FAILURE() << "an unreadable line was taken";
    } catch (const Refused& e) {
      EXPECT_EQ(e.Kind(), "unreadable_output");
    }
  }
}

TEST(Records, LinesEndAtCrLfCrOrLf) {
  EXPECT_EQ(CountLines("a\r\nb\rc\nd"), 4u);
  EXPECT_EQ(CountLines("a\r\n"), 1u);
  EXPECT_EQ(CountLines(""), 0u);
  EXPECT_EQ(CountLines("a\r\n\r\nb"), 3u);
}

// The hub writes and reads every field at the place format/Layouts.h gives
// it, which is where the tool reads and writes it: an upload's line cut as
// the tool cuts it holds each value at its field's place, and a read-out line
// built from those places gives each value back under its name.
TEST(Records, EveryFieldStandsAtItsLayoutsPlace) {
  const std::string goods_line = GoodsFile(ParseUpload(R"([{"plu": 12, "name": "Masło", "barcode": "590",
    "price": "4,20", "fixed_price": true, "whole_quantities": true, "group": 3, "vat": 2, "packaging": 5,
    "delete": true}])"));
  const auto g = CutLine(goods_line, goods::kFields);
  ASSERT_TRUE(g);
  const auto at = [](const std::vector<std::string_view>& fields, int position) { return fields[position - 1]; };
  EXPECT_EQ(at(*g, goods::kPlu.position), "12");
  EXPECT_EQ(at(*g, goods::kName.position), "Mas\x88o");
  EXPECT_EQ(at(*g, goods::kBarcode.position), "590");
  EXPECT_EQ(at(*g, goods::kPrice.position), "4,20");
  EXPECT_EQ(at(*g, goods::kFixedPrice.position), "1");
  EXPECT_EQ(at(*g, goods::kWholeQuantities.position), "1");
  EXPECT_EQ(at(*g, goods::kGroup.position), "3");
  EXPECT_EQ(at(*g, goods::kVat.position), "2");
  EXPECT_EQ(at(*g, goods::kPackaging.position), "5");
  EXPECT_EQ(at(*g, goods::kDelete.position), "K");

  const std::string packaging_line = PackagingFile(ParseUpload(
      R"([{"number": 7, "name": "Słoik", "barcode": "591", "price": "0,50", "fixed_price": true, "delete": true}])"));
  const auto p = CutLine(packaging_line, packaging::kFields);
  ASSERT_TRUE(p);
  EXPECT_EQ(at(*p, packaging::kNumber.position), "7");
  EXPECT_EQ(at(*p, packaging::kName.position), "S\x88oik");
  EXPECT_EQ(at(*p, packaging::kBarcode.position), "591");
  EXPECT_EQ(at(*p, packaging::kPrice.position), "0,50");
  EXPECT_EQ(at(*p, packaging::kFixedPrice.position), "1");
  EXPECT_EQ(at(*p, packaging::kDelete.position), "K");

  const std::string barcode_line =
      BarcodesFile(ParseUpload(R"([{"plu": 9, "barcodes": ["590", "591"], "delete": true}])"));
  const auto b = CutLine(barcode_line, barcodes::kFields);
  ASSERT_TRUE(b);
  EXPECT_EQ(at(*b, barcodes::kPlu.position), "9");
  EXPECT_EQ(at(*b, barcodes::kCodes.position), "590;591");
  EXPECT_EQ(at(*b, barcodes::kDelete.position), "K");

  const std::string price_list = JoinPlaced(goods::kReadOutFields, {{goods::kPlu.position, "12"},
                                                                    {goods::kName.position, "Mas\x88o"},
                                                                    {goods::kBarcode.position, "590"},
                                                                    {goods::kPrice.position, "4,20"},
                                                                    {goods::kQuantity, "2,000"},
                                                                    {goods::kValue, "9,80"},
                                                                    {goods::kFixedPrice.position, "1"},
                                                                    {goods::kWholeQuantities.position, "0"},
                                                                    {goods::kGroup.position, "3"},
                                                                    {goods::kVat.position, "2"},
                                                                    {goods::kPackaging.position, "5"}});
  EXPECT_EQ(PriceListItems(price_list)[0], json::parse(R"({"plu": 12, "name": "Masło", "barcode": "590",
    "price": "4,20", "fixed_price": true, "group": 3, "vat": 2, "packaging": 5})"));
  EXPECT_EQ(SalesItems(price_list)[0], json::parse(R"({"plu": 12, "quantity": "2,000", "value": "9,80"})"));
  const std::string packaging_sales = JoinPlaced(packaging::kReadOutFields, {{packaging::kNumber.position, "7"},
                                                                             {packaging::kSoldQuantity, "24"},
                                                                             {packaging::kSoldValue, "12,00"},
                                                                             {packaging::kReturnedQuantity, "10"},
                                                                             {packaging::kReturnedValue, "5,00"}});
  EXPECT_EQ(PackagingSalesItems(packaging_sales)[0],
            json::parse(R"({"number": 7, "sold_quantity": "24", "sold_value": "12,00", "returned_quantity": "10",
                            "returned_value": "5,00"})"));
  EXPECT_EQ(BarcodeItems(JoinPlaced(barcodes::kReadOutFields,
                                    {{barcodes::kPlu.position, "9"}, {barcodes::kCodes.position, "590;591"}}))[0],
            json::parse(R"({"plu": 9, "barcodes": ["590", "591"]})"));
}

}  // namespace
}  // namespace varkel::hub
