/*
 * Runs TPLU against a fake register library and compares its fields, its exchange lines, the log
 * of library calls and the saved error report. The parse tests feed whole lines and check the
 * converted fields or the single report that a bad line leaves. The transfer tests queue return
 * values and answers under the names of library functions, run a request and check which calls it
 * made. Queued values are used up in call order, so a row's statuses must follow the order in
 * which the request reads them, and the tables that queue values reset the fake and start a new
 * run for each row.
 */
#include "records/PLU.h"

#include <gtest/gtest.h>

#include <map>

#include "fakedevice/FakeDevice.h"
#include "records/ExchangeLine.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

// The expected text depends on the reported code: the tables pair 3 and 65539 with kTimeout, and
// codes such as 5, 17 or 70000 with kInnyBlad.
constexpr char kInnyBlad[] = "Inny błąd";
constexpr char kBladDanych[] = "Błąd odczytu danych wejsciowych z pliku";
constexpr char kTimeout[] = "Przekroczony czas oczekiwania na odpowiedź kasy";
constexpr char kLost[] = "Brak połączenia z kasą lub połączenie zostało przerwane";
constexpr char kBadFrame[] = "Kasa przysłała uszkodzoną ramkę";

// The twelve fields of a valid line, with some of them replaced (1-based).
std::string Linia(const std::map<int, std::string>& zmiany = {}) {
  // The default line is a write, not a deletion, since its last field is "Z". It gives PLU 7, a
  // fixed price, whole quantities (format 0), group 2, VAT 1 and packaging 0.
  V pola = {"7", "Chleb", "5900000000017", "3,50", "", "", "1", "1", "2", "1", "0", "Z"};
  // Keys must lie in 1 to 12, as nothing checks them before the vector is indexed. A replacement
  // text may hold a separator, which then splits it into two fields.
  for (const auto& [n, tekst] : zmiany) pola[n - 1] = tekst;
  return JoinFields(pola);
}

fake::PluAnswer Answer(uint16_t plu, std::string name = "", std::string barcode = "") {
  fake::PluAnswer a;
  a.plu = plu;
  a.name = std::move(name);
  a.barcode = std::move(barcode);
  return a;
}

fake::PluStatAnswer StatAnswer(uint16_t plu, std::string value = "", std::string quantity = "") {
  fake::PluStatAnswer a;
  a.plu = plu;
  a.value = std::move(value);
  a.quantity = std::move(quantity);
  // Marks the two texts that the sales walk drops, so a mix-up with value or quantity would show
  // in the printed line.
  a.text5 = "t5";
  a.text6 = "t6";
  return a;
}

class PLUTest : public testkit::ErrorFileTest {
 protected:
  // The fake's queues and call log are shared by all tests of the program, so they are cleared
  // before each one.
  void SetUp() override {
    ErrorFileTest::SetUp();
    fake::Reset();
  }
  // The 5000 given here comes back in the call logs as the second argument of each wait.
  TPLU plu{fake::DeviceHandle(), WaitTime(5000)};
};

// Fields 5 and 6 hold "x" and "y", which reach no member. The text behind the last field's closing
// quote is ignored as well, and "K" still asks for a deletion.
TEST_F(PLUTest, ParsesEveryFieldOfALine) {
  // 0xA5 is ą in code page 852, 0xB9 in Windows-1250.
  ASSERT_TRUE(plu.PLURozloz(4,
                            "\"0042\",\"Mas\xA5o\",\"590 1\",\"3,50\",\"x\",\"y\",\"1\",\"1\",\"12\",\"3\",\"4\","
                            "\"K\" anything"));
  EXPECT_EQ(plu.NrLinii, 4);
  EXPECT_EQ(plu.PLU, 42);
  EXPECT_EQ(plu.nazwa, "Mas\xB9o");
  EXPECT_EQ(plu.barcode, "590 1");
  EXPECT_EQ(plu.cena, "3,50");
  EXPECT_EQ(plu.cena_sztywna, 1);
  EXPECT_EQ(plu.format_ilosci, 0);
  EXPECT_EQ(plu.numer_grupy, 12);
  EXPECT_EQ(plu.nr_VAT, 3);
  EXPECT_EQ(plu.nr_opak, 4);
  EXPECT_TRUE(plu.czy_del);
  // No line field reaches these.
  EXPECT_EQ(plu.ilosc_min, "0");
  EXPECT_EQ(plu.wartosc, "");
  EXPECT_EQ(plu.Ilosc, "");
  // The four numbers are unsigned and are added as int, so the sum is 0 just when each of them is
  // 0.
  EXPECT_EQ(plu.nr_MU + plu.nr_rabatu + plu.czy_rabat + plu.czy_notatnik, 0);
  EXPECT_EQ(plu.czy_nadpisac, 1);
  EXPECT_EQ(plu.czy_nadpisac_zerowy, 1);
  EXPECT_EQ(SavedErrorFile(), "");
}

// All rows run on the same record, so a value left over from the row before would show. The row
// with "K" is followed by one with "k", which must find czy_del false again.
TEST_F(PLUTest, FieldConversions) {
  struct Case {
    std::string line;
    uint16_t plu, sztywna, format, grupa, vat, opak;
    const char* cena;
    bool del;
  };
  // The first line has no opening quote: its first character is dropped whatever it is, so 12
  // becomes PLU 2. Numbers may have spaces around them, leading zeros or a "$" for hexadecimal, so
  // "$FFFF" is 65535. An empty group, VAT or packaging field counts as 0 and an empty price
  // becomes "0". The two kind fields and the delete mark must match exactly: "01" is not a fixed
  // price, "1 " gives quantity format 3, and neither "k" nor " K" deletes.
  const Case cases[] = {
      {"12\",\"a\",\"\",\"1\",\"\",\"\",\"1\",\"1\",\"1\",\"1\",\"1\",\"\"", 2, 1, 0, 1, 1, 1, "1", false},
      {Linia({{1, " 42 "}}), 42, 1, 0, 2, 1, 0, "3,50", false},
      {Linia({{1, "0065535"}, {9, "65535"}, {10, "0"}, {11, "$FFFF"}}), 65535, 1, 0, 65535, 0, 65535, "3,50", false},
      {Linia({{4, ""}, {9, ""}, {10, ""}, {11, ""}}), 7, 1, 0, 0, 0, 0, "0", false},
      {Linia({{7, "01"}, {8, ""}}), 7, 0, 3, 2, 1, 0, "3,50", false},
      {Linia({{7, " 1"}, {8, "1 "}}), 7, 0, 3, 2, 1, 0, "3,50", false},
      {Linia({{7, "0"}, {8, "3"}, {12, "K"}}), 7, 0, 3, 2, 1, 0, "3,50", true},
      {Linia({{12, "k"}}), 7, 1, 0, 2, 1, 0, "3,50", false},
      {Linia({{12, " K"}}), 7, 1, 0, 2, 1, 0, "3,50", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(plu.PLURozloz(0, c.line));
    EXPECT_EQ(plu.PLU, c.plu);
    EXPECT_EQ(plu.cena_sztywna, c.sztywna);
    EXPECT_EQ(plu.format_ilosci, c.format);
    EXPECT_EQ(plu.numer_grupy, c.grupa);
    EXPECT_EQ(plu.nr_VAT, c.vat);
    EXPECT_EQ(plu.nr_opak, c.opak);
    EXPECT_EQ(plu.cena, c.cena);
    EXPECT_EQ(plu.czy_del, c.del);
  }
}

// The name text splits in two, so every later text moves up one position. The line stays valid
// because the moved texts still fit their new fields: the barcode is taken as the price without
// complaint.
TEST_F(PLUTest, ASeparatorInsideAFieldShiftsTheLaterFields) {
  ASSERT_TRUE(plu.PLURozloz(0, Linia({{2, "a\",\"b"}, {10, "4"}, {12, "K"}})));
  EXPECT_EQ(plu.nazwa, "a");
  EXPECT_EQ(plu.barcode, "b");
  EXPECT_EQ(plu.cena, "5900000000017");
  EXPECT_EQ(plu.cena_sztywna, 0);  // the line's field 6
  EXPECT_EQ(plu.numer_grupy, 1);   // field 8
  EXPECT_EQ(plu.nr_opak, 4);       // field 10
  EXPECT_FALSE(plu.czy_del);       // field 11 "0"; the "K" is past the end
}

TEST_F(PLUTest, AFieldWithoutItsEndIsOneBlockNamingTheField) {
  const char* messages[] = {
      "brak numeru PLU",
      "brak nazwy towaru",
      "brak kodu kreskowego towaru",
      "brak ceny towaru",
      "brak pola nr 5",
      "brak pola nr 6",
      "brak okreslenia rodzaju ceny: zanknięta/otwarta",
      "brak okreslenia rodzaju ilosci: całkowita/ułamkowa",
      "brak numeru grupy",
      "brak stawki PTU",
      "brak numeru opakowania",
      "brak okreslenia sposobu aktualizacji rekordu",
  };
  const std::string full = Linia();
  for (int n = 1; n <= 12; ++n) {
    // Fields 1 to n-1 with their separators, then field n's text open.
    size_t cut = 0;
    // The search starts behind the last separator found, so the empty fields 5 and 6 count as
    // fields of their own. The comma in "3,50" is not taken for a separator.
    for (int i = 1; i < n; ++i) cut = full.find(kFieldSeparator, cut) + kFieldSeparator.size();
    // The text has no closing quote, so field n counts as missing although it has content. For n =
    // 2 the line is "7","1 without an end.
    const std::string line = full.substr(0, cut) + "1";
    SCOPED_TRACE(line);
    NewRun();
    EXPECT_FALSE(plu.PLURozloz(2, line));
    EXPECT_EQ(SavedErrorFile(),
              Block({}, 9000005, "PLURozloz [L_1]", kBladDanych, {"Linia: 3, " + std::string(messages[n - 1])}));
  }
}

// A field before the twelfth needs a whole separator behind it, so the last field of a short line
// is the one reported: four fields give the price as missing, not field 5. There is no NewRun
// between the rows, so their blocks add up in one error file.
TEST_F(PLUTest, ShortLinesNameTheirFirstMissingField) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "brak numeru PLU"},
      {"\"1\",\"a\",\"b\",\"2\"", "brak ceny towaru"},
      {"\"1\",\"a\",\"b\",\"2\",\"3\"", "brak pola nr 5"},
      // A price-list line given back as input has no twelfth field.
      {"\"1\",\"a\",\"b\",\"2\",\"\",\"\",\"1\",\"0\",\"1\",\"1\",\"0\"", "brak numeru opakowania"},
  };
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(plu.PLURozloz(static_cast<int32_t>(i), cases[i].first));
    expected += Block({}, 9000005, "PLURozloz [L_1]", kBladDanych,
                      {"Linia: " + std::to_string(i + 1) + ", " + cases[i].second});
  }
  EXPECT_EQ(SavedErrorFile(), expected);
}

// A failed parse does not roll back. PLU and price keep the new values, and the fields behind the
// failing one keep their reset values, so a caller must not send the record after false.
TEST_F(PLUTest, FieldsBeforeTheFailingOneAreKept) {
  EXPECT_FALSE(plu.PLURozloz(0, "\"9\",\"a\",\"b\",\"2\",\"3\""));
  EXPECT_EQ(plu.PLU, 9);
  EXPECT_EQ(plu.cena, "2");
  EXPECT_EQ(plu.cena_sztywna, 0);
  // An empty field 8 would have given 3, so the 0 shows that its rule did not run.
  EXPECT_EQ(plu.format_ilosci, 0);  // field 8 never reached
}

// Cutting these to 16 bits would name another record without notice: 65536 would become 0, -1
// would become 65535, and 0x10007, which is 65543, would become PLU 7. The message gives the
// field's position and meaning instead.
TEST_F(PLUTest, NumbersOutside16BitsAreRefused) {
  const struct {
    int field;
    const char* text;
    const char* message;
  } cases[] = {
      {1, "65536", "pole nr 1 (numer PLU) poza zakresem 0..65535"},
      {1, "-1", "pole nr 1 (numer PLU) poza zakresem 0..65535"},
      {1, "0x10007", "pole nr 1 (numer PLU) poza zakresem 0..65535"},
      {9, "65536", "pole nr 9 (numer grupy) poza zakresem 0..65535"},
      {10, "-3", "pole nr 10 (stawka PTU) poza zakresem 0..65535"},
      {11, "2147483647", "pole nr 11 (numer opakowania) poza zakresem 0..65535"},
  };
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_FALSE(plu.PLURozloz(0, Linia({{c.field, c.text}}))) << c.text;
    expected += Block({}, 9000005, "PLURozloz [L_1]", kBladDanych, {std::string("Linia: 1, ") + c.message});
  }
  EXPECT_EQ(SavedErrorFile(), expected);
  // Parsing alone must not reach the register, even for a refused line.
  EXPECT_TRUE(fake::Calls().empty());
}

// Text that does not convert at all throws, unlike a number that is merely too large. PLU 0
// belongs here as well, so no line can name it. In fields 9 to 11 an empty text would pass as 0,
// but a single space throws.
TEST_F(PLUTest, NumbersThatAreNoNumbersEndTheRunUnreported) {
  const std::pair<int, const char*> cases[] = {{1, ""},    {1, "  "}, {1, "0"},    {1, "000"},
                                               {1, "12a"}, {9, " "},  {10, "1.5"}, {11, "x"}};
  for (const auto& [field, text] : cases) {
    EXPECT_THROW(plu.PLURozloz(0, Linia({{field, text}})), EConvertError) << field << " '" << text << "'";
  }
  try {
    plu.PLURozloz(0, Linia({{1, "000"}}));
  } catch (const EConvertError& e) {
    // Leading zeros are removed before the conversion, so "000" leaves nothing to convert and the
    // message quotes an empty text.
    EXPECT_STREQ(e.what(), "'' is not a valid integer value");
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

// A record that was never filled prints its reset values, so price is "0" while quantity and value
// are empty.
TEST_F(PLUTest, PrintsLines) {
  TPLU reset(fake::DeviceHandle(), WaitTime(5000));
  EXPECT_EQ(reset.PLU2Text(true), "\"0\"");
  EXPECT_EQ(reset.PLU2Text(false), "\"0\",\"\",\"\",\"0\",\"\",\"\",\"0\",\"0\",\"0\",\"0\",\"0\"");

  // The name holds a quote that no comma follows, so it does not end the field and is printed back
  // unchanged. Field 8 is empty, which sets format 3, yet "0" is printed in its place.
  ASSERT_TRUE(plu.PLURozloz(0,
                            "\"65535\",\"\xA5\xA4 \"x\",\"12\",\"9,99\",\"\",\"\",\"1\",\"\",\"300\",\"4\","
                            "\"65535\",\"\""));
  // No upload field sets these two, so the test fills them by hand to see them at positions 5 and
  // 6.
  plu.Ilosc = "1,5";
  plu.wartosc = "14,99";
  // The name goes back to code page 852; position 8 is 0 whatever the
  // quantity format.
  EXPECT_EQ(plu.PLU2Text(false),
            "\"65535\",\"\xA5\xA4 \"x\",\"12\",\"9,99\",\"1,5\",\"14,99\",\"1\",\"0\",\"300\",\"4\",\"65535\"");
  EXPECT_EQ(plu.PLU2Text(true), "\"65535\"");
}

// --- transfer -------------------------------------------------------------

class PLUTransferTest : public PLUTest {
 protected:
  // This returns void because the ASSERT macros need that. A failed one leaves just this helper,
  // and the calling test goes on.
  void Parse(int32_t nr, const std::map<int, std::string>& zmiany = {}) {
    ASSERT_TRUE(plu.PLURozloz(nr, Linia(zmiany)));
  }
};

// The name arrives in code page 852 and is sent in Windows-1250, so 9D A5 becomes A3 B9. The 99
// and 88 of fields 5 and 6 must not turn up in the call.
TEST_F(PLUTransferTest, AWriteSendsTheRecordWithFixedFlags) {
  Parse(0, {{2, "\x9D\xA5ka"}, {5, "99"}, {6, "88"}, {7, "0"}, {8, "0"}, {9, "11"}, {10, "5"}, {11, "3"}});
  EXPECT_TRUE(plu.PrzeniesDoKasy());
  // The "3,50" in the log is one argument, the price. The 0 behind it is ilosc_min, followed by
  // packaging 3, two zeros, group 11, VAT 5 and format 3. The two ones near the end are the
  // overwrite flags from Zeruj.
  EXPECT_EQ(fake::CallLog(), (V{"POSS_PLUIns(dev,req=0,7,\xA3\xB9ka,5900000000017,3,50,0,3,0,0,11,5,3,0,0,0,1,1,0)",
                                "POS_WaitForRequestCompleted(r1,5000)", "POS_GetRequestStatus(r1)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

// The read names PLU 31 itself, not the 0 of a walk. Each request has its own handle, r1 and then
// r2, and its own wait.
TEST_F(PLUTransferTest, DeletionOfAHeldPLUReadsThenDeletes) {
  Parse(0, {{1, "31"}, {12, "K"}});
  EXPECT_TRUE(plu.PrzeniesDoKasy());
  EXPECT_EQ(fake::CallLog(),
            (V{"POSS_PLURead(dev,req=0,31,1,49)", "POS_WaitForRequestCompleted(r1,5000)", "POS_GetRequestStatus(r1)",
               "POSS_PLUDel(dev,req=0,31,1,1,0)", "POS_WaitForRequestCompleted(r2,5000)", "POS_GetRequestStatus(r2)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

// Before a deletion the register is asked whether it holds the PLU. Only
// its own answer can say "not held"; a question that could not be put, or
// whose answer the link lost, stops the upload with a report.
TEST_F(PLUTransferTest, AnExistenceCheckThatGetsNoAnswerIsReported) {
  const struct {
    uint32_t start, wait;
    std::vector<uint32_t> statuses;
    bool held;
    const char* tag;  // null: no report
    long code;
    const char* opis;
  } cases[] = {
      {65536, 0, {65536}, true, nullptr, 0, ""},  // low 16 bits 0 on both
      {0, 0, {1011}, false, nullptr, 0, ""},      // the register holds no such PLU
      {0, 0, {1234}, false, nullptr, 0, ""},      // any refusal of the register's own
      {0, 0, {903}, false, nullptr, 0, ""},
      {0, 0, {975}, false, nullptr, 0, ""},
      {0, 0, {4391887}, false, nullptr, 0, ""},
      {1, 0, {40}, false, "POSS_PLURead [L_13]", 40, kLost},               // not started
      {0, 65539, {65539}, false, "POSS_PLURead [L_14]", 65539, kTimeout},  // timed out
      {0, 0, {40, 40}, false, "POSS_PLURead [L_15]", 40, kLost},           // the link failed
      {0, 0, {41, 41}, false, "POSS_PLURead [L_15]", 41, kBadFrame},
      {0, 0, {5, 5}, false, "POSS_PLURead [L_15]", 5, kInnyBlad},
      {0, 0, {65539, 65539}, false, "POSS_PLURead [L_15]", 65539, kTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.statuses) + " start " + std::to_string(c.start));
    fake::Reset();
    NewRun();
    Parse(4, {{12, "K"}});
    fake::Returns("POSS_PLURead", {c.start});
    fake::Returns("POS_WaitForRequestCompleted", {c.wait});
    for (uint32_t s : c.statuses) fake::Returns("POS_GetRequestStatus", {s});
    EXPECT_EQ(plu.PrzeniesDoKasy(), c.tag == nullptr);
    const V names = fake::CallNames();
    EXPECT_EQ(names.front(), "POSS_PLURead");
    // A held PLU and one that is not held both return true, so just the number of delete calls
    // tells them apart.
    EXPECT_EQ(std::count(names.begin(), names.end(), "POSS_PLUDel"), c.held ? 1 : 0);
    EXPECT_EQ(SavedErrorFile(), c.tag == nullptr ? "" : Block({}, c.code, c.tag, c.opis, {", Nr linii: 5, PLU: 7"}));
  }
}

// The result that reveals the failure is not the one reported: the status is read again for the
// report. Statuses 5 and then 6 report 6, and a start that returned 2 reports the 17 read
// afterwards. The code is kept whole, so 70000 is not cut to 16 bits.
TEST_F(PLUTransferTest, WriteAndDeleteFailuresAreReportedWithTheStatusReadAnew) {
  const struct {
    bool del;
    const char* start_function;
    uint32_t start, wait;
    std::vector<uint32_t> statuses;  // after the existence check
    const char* tag;
    long code;
    const char* opis;
  } cases[] = {
      {false, "POSS_PLUIns", 2, 0, {17}, "POSS_PLUIns [L_4]", 17, kInnyBlad},
      {false, "POSS_PLUIns", 0, 65539, {65539}, "POSS_PLUIns [L_3]", 65539, kTimeout},
      {false, "POSS_PLUIns", 0, 0, {5, 6}, "POSS_PLUIns [L_2]", 6, kInnyBlad},
      {true, "POSS_PLUDel", 2, 0, {3}, "POSS_PLUDel [L_6]", 3, kTimeout},
      {true, "POSS_PLUDel", 0, 65539, {65539}, "POSS_PLUDel [L_5]", 65539, kTimeout},
      {true, "POSS_PLUDel", 0, 0, {70000, 70000}, "POSS_PLUDel [PLU_5]", 70000, kInnyBlad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    fake::Reset();
    NewRun();
    Parse(4, {{12, c.del ? "K" : ""}});
    if (c.del) {
      // A deletion first runs the existence check, which uses up one wait and one status. These
      // zeros let it find the PLU; without them it would consume the row's own values and the
      // delete request would see the wrong ones.
      fake::Returns("POS_WaitForRequestCompleted", {0});
      fake::Returns("POS_GetRequestStatus", {0});
    }
    fake::Returns(c.start_function, {c.start});
    fake::Returns("POS_WaitForRequestCompleted", {c.wait});
    for (uint32_t s : c.statuses) fake::Returns("POS_GetRequestStatus", {s});
    EXPECT_FALSE(plu.PrzeniesDoKasy());
    EXPECT_EQ(SavedErrorFile(), Block({}, c.code, c.tag, c.opis, {", Nr linii: 5, PLU: 7"}));
  }
}

// The values are chosen to expose a wrong width or order: 513 does not fit one byte, 200 would
// turn negative in a signed one, and packaging, VAT, price kind and group all differ.
TEST_F(PLUTransferTest, PriceListFetchTakesTheBuffers) {
  fake::PluAnswer a;
  a.plu = 513;
  a.name = std::string(47, 'n') + "\xB9";  // 48 bytes, no zero byte: taken whole
  a.barcode = "1234567890123456";          // 16 bytes, whole
  a.price = "12,30";
  a.min_quantity = "0,5";
  a.packaging = 4;
  a.vat = 2;
  a.fixed_price = 1;
  a.group = 200;
  // The bytes that the walk drops carry 99, so reading one of them in place of a neighbour would
  // show.
  a.b7 = a.b9 = a.b11 = a.b13 = a.b14 = 99;
  fake::QueuePluRead(a);
  // The quantity does not come with a price list answer, so only the reset at the start of the
  // fetch can remove this text.
  plu.Ilosc = "stale";
  bool BezBledu = false;
  ASSERT_TRUE(plu.PLUZKasy(BezBledu));
  EXPECT_TRUE(BezBledu);
  // The status is read twice, once after the wait and once after the answer was taken. The number
  // 0 in the start call asks for the next record.
  EXPECT_EQ(fake::CallLog(), (V{"POSS_PLURead(dev,req=0,0,1,49)", "POS_WaitForRequestCompleted(r1,5000)",
                                "POS_GetRequestStatus(r1)", "POSG_PLURead(r1)", "POS_GetRequestStatus(r1)"}));
  EXPECT_EQ(plu.PLU, 513);
  EXPECT_EQ(plu.nazwa, a.name);
  EXPECT_EQ(plu.barcode, a.barcode);
  EXPECT_EQ(plu.cena, "12,30");
  EXPECT_EQ(plu.ilosc_min, "0,5");
  EXPECT_EQ(plu.nr_opak, 4);
  EXPECT_EQ(plu.nr_VAT, 2);
  EXPECT_EQ(plu.cena_sztywna, 1);
  EXPECT_EQ(plu.numer_grupy, 200);
  // The answer brings no quantity kind that is stored, so this stays at its reset value.
  EXPECT_EQ(plu.format_ilosci, 0);
  EXPECT_EQ(plu.Ilosc, "");
  EXPECT_EQ(plu.PLU2Text(false), "\"513\",\"" + std::string(47, 'n') +
                                     "\xA5\",\"1234567890123456\",\"12,30\","
                                     "\"\",\"\",\"1\",\"0\",\"200\",\"2\",\"4\"");

  // Texts end at the first zero byte, whatever the library left behind it.
  fake::QueuePluRead(Answer(1, "ab", ""));
  ASSERT_TRUE(plu.PLUZKasy(BezBledu));
  EXPECT_EQ(plu.nazwa, "ab");
  EXPECT_EQ(plu.barcode, "");
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(PLUTransferTest, SalesFetchTakesPLUValueAndQuantity) {
  fake::QueuePluStatRead(StatAnswer(7, "9,80", "2,000"));
  bool BezBledu = false;
  ASSERT_TRUE(plu.SprzedazZKasy(BezBledu));
  EXPECT_TRUE(BezBledu);
  EXPECT_EQ(fake::CallLog(), (V{"POSS_PLUStatRead(dev,req=0,0,0,49)", "POS_WaitForRequestCompleted(r1,5000)",
                                "POS_GetRequestStatus(r1)", "POSG_PLUStatRead(r1)", "POS_GetRequestStatus(r1)"}));
  // Quantity is printed before value, although the answer delivers value first. The price "0" is
  // the reset text, not a price from the register.
  EXPECT_EQ(plu.PLU2Text(false), "\"7\",\"\",\"\",\"0\",\"2,000\",\"9,80\",\"0\",\"0\",\"0\",\"0\",\"0\"");
}

// How the two walks end or fail: {walk, start result, wait result, statuses}.
struct WalkCase {
  bool sales;
  uint32_t start, wait;
  std::vector<uint32_t> statuses;
  const char* tag;  // nullptr: the walk ends without an error
  // For the price list this is the low 16 bits of the status, for sales the whole value: 65539 is
  // expected as 3 in one walk and as 65539 in the other.
  long code;
  const char* opis;
};

TEST_F(PLUTransferTest, WalksEndOrFail) {
  // Most failing rows give the status twice, once to be judged and once to be reported. In the
  // rows that start with 0, the first status lets the answer be taken and the second fails
  // afterwards. A wait that fails reads just one status, so those rows list one.
  const WalkCase cases[] = {
      // Ends: no further record.
      {false, 4391887, 0, {}, nullptr, 0, nullptr},
      {false, 0, 0, {903}, nullptr, 0, nullptr},
      {false, 0, 0, {975}, nullptr, 0, nullptr},
      {false, 0, 0, {4391887}, nullptr, 0, nullptr},  // low 16 bits 975
      {true, 4391887, 0, {}, nullptr, 0, nullptr},
      {true, 0, 0, {4391887}, nullptr, 0, nullptr},
      {true, 0, 0, {903}, nullptr, 0, nullptr},
      {true, 0, 0, {975}, nullptr, 0, nullptr},
      // Price list: judged and reported on the low 16 bits, details "PLU: 0".
      {false, 0, 65539, {65539}, "POSG_PLURead [L_9]", 3, kTimeout},
      {false, 0, 0, {65541, 65541}, "POSG_PLURead [l_8]", 5, kInnyBlad},
      {false, 5, 0, {6, 6}, "POSG_PLURead [l_8]", 6, kInnyBlad},  // a refused start still waits
      {false, 0, 0, {0, 65540}, "POSG_PLURead [L_7]", 4, kInnyBlad},
      // Sales: whole 32-bit values, empty details.
      {true, 0, 65539, {65539}, "POSS_PLUStatRead [L_12]", 65539, kTimeout},
      {true, 0, 0, {65541, 65541}, "POSS_PLUStatRead [L_11]", 65541, kInnyBlad},
      {true, 0, 0, {65536 + 903, 65536 + 903}, "POSS_PLUStatRead [L_11]", 65536 + 903, kInnyBlad},
      {true, 0, 0, {0, 65536}, "POSG_PLUStatRead [L_01]", 65536, kInnyBlad},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(std::string(c.sales ? "sales " : "price list ") + std::to_string(c.start) + " " +
                 std::to_string(c.statuses.empty() ? 0 : c.statuses[0]));
    fake::Reset();
    NewRun();
    fake::Returns(c.sales ? "POSS_PLUStatRead" : "POSS_PLURead", {c.start});
    fake::Returns("POS_WaitForRequestCompleted", {c.wait});
    for (uint32_t s : c.statuses) fake::Returns("POS_GetRequestStatus", {s});
    // An answer with PLU 9 waits for either walk, so a failing walk that stored it too early would
    // not leave PLU at 0.
    fake::QueuePluRead(Answer(9));
    fake::QueuePluStatRead(StatAnswer(9));
    bool BezBledu = false;
    EXPECT_FALSE(c.sales ? plu.SprzedazZKasy(BezBledu) : plu.PLUZKasy(BezBledu));
    // Both outcomes return false, and BezBledu alone tells an end from an error: true for an end,
    // false once something was reported.
    EXPECT_EQ(BezBledu, c.tag == nullptr);
    EXPECT_EQ(plu.PLU, 0);
    if (c.tag == nullptr) {
      EXPECT_EQ(SavedErrorFile(), "");
      if (c.start == 4391887) {
        // When the start call itself says that there is no further record, the walk must stop
        // there without a wait or a status read.
        EXPECT_EQ(fake::Calls().size(), 1u);
      }
    } else {
      EXPECT_EQ(SavedErrorFile(), Block({}, c.code, c.tag, c.opis, c.sales ? V{} : V{"PLU: 0"}));
    }
  }
}

// 65536 and 131072 are multiples of 65536, so both checks of the price list walk see 0. The sales
// walk treats the same 65536 as an error.
TEST_F(PLUTransferTest, APriceListStatusWithZeroLow16BitsIsSuccess) {
  fake::Returns("POS_GetRequestStatus", {65536, 131072});
  fake::QueuePluRead(Answer(3));
  bool BezBledu = false;
  EXPECT_TRUE(plu.PLUZKasy(BezBledu));
  EXPECT_EQ(plu.PLU, 3);
  EXPECT_EQ(SavedErrorFile(), "");
}

}  // namespace
}  // namespace varkel
