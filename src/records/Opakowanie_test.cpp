/*
 * Checks a packaging record against a scripted device: how a line is parsed, how a record is
 * printed, and which device calls and error reports follow when it is written, deleted or read.
 * Linia builds the lines, the fake's Returns and Queue functions script the answers, and the
 * outcome is read from the record, the call log and the saved error file. Answers are used up in
 * order, so they must be queued in the sequence in which the record asks. Reports pile up until
 * NewRun, so tests with several failing cases either start a new run for each or collect the
 * expected blocks in one string.
 */
#include "records/Opakowanie.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakedevice/FakeDevice.h"
#include "records/ExchangeLine.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {
namespace {

using testkit::Block;

constexpr char kParseTag[] = "PLURozloz [O_1]";
constexpr char kParseOpis[] = "Błąd odczytu danych wejsciowych z pliku";
constexpr char kOtherOpis[] = "Inny błąd";
constexpr char kTimeoutOpis[] = "Przekroczony czas oczekiwania na odpowiedź kasy";
constexpr char kLostOpis[] = "Brak połączenia z kasą lub połączenie zostało przerwane";
constexpr char kBadFrameOpis[] = "Kasa przysłała uszkodzoną ramkę";

// A status above 16 bits whose low 16 bits (4465) are no end value either.
constexpr uint32_t kWide = 70001;
constexpr uint32_t kTimedOut = 65539;
// The low 16 bits are 975 (4391887 - 67 * 65536). A walk that looks only at those bits sees 975
// here, while one that compares all 32 has to know both values.
constexpr uint32_t kNoMore = 4391887;

// Twelve fields of a packaging line, every one distinct from its default.
std::vector<std::string> Pola() {
  // Fields without a rule hold their own position, such as x5 or x8, so a value taken from the
  // wrong place shows. The K in field 12 makes the plain line a deletion; tests that want an
  // insert replace it.
  return {"7", "Pi\xA5wo", "5901234", "0.50", "x5", "x6", "1", "x8", "x9", "x10", "x11", "K"};
}

std::string Linia(std::vector<std::string> pola) { return JoinFields(pola); }

// nr counts from 1, as the messages do; Linia(12, "") gives an insert line.
std::string Linia(int nr, const std::string& pole) {
  auto pola = Pola();
  pola[nr - 1] = pole;
  return JoinFields(pola);
}

class TOpakTest : public testkit::ErrorFileTest {
 protected:
  void SetUp() override {
    ErrorFileTest::SetUp();
    fake::Reset();
  }

  // The Windows-1250 ą that the code page 852 ą (0xA5) of Pola() becomes.
  static constexpr char kNazwa1250[] = "Pi\xB9wo";

  // GoogleTest builds a new fixture for each test, so a record never passes from one test to
  // another, but the cases within a test share it.
  TOpak opak_{fake::DeviceHandle(), WaitTime(5000)};
};

TEST_F(TOpakTest, DefaultsAfterCreate) {
  // The record took its handle before SetUp reset the device, so the fake has to keep the same
  // handle through a reset.
  EXPECT_EQ(opak_.hGlobalDevice, fake::DeviceHandle());
  EXPECT_EQ(opak_.Timeout, WaitTime(5000));
  EXPECT_EQ(opak_.PLU, 0);
  EXPECT_EQ(opak_.cena, "0");
  EXPECT_EQ(opak_.ilosc_min, "0");
  EXPECT_EQ(opak_.czy_nadpisac, 1);
  EXPECT_EQ(opak_.czy_niezerowy, 1);
  EXPECT_FALSE(opak_.czy_del);
}

TEST_F(TOpakTest, ParseTakesFieldsOneToFourSevenAndTwelve) {
  ASSERT_TRUE(opak_.PLURozloz(3, Linia(Pola()) + " ignored after the closing quote"));
  EXPECT_EQ(opak_.NrLinii, 3);
  EXPECT_EQ(opak_.PLU, 7);
  EXPECT_EQ(opak_.nazwa, kNazwa1250);
  EXPECT_EQ(opak_.barcode, "5901234");
  EXPECT_EQ(opak_.cena, "0.50");
  EXPECT_EQ(opak_.cena_sztywna, 1);
  EXPECT_TRUE(opak_.czy_del);
  // Never taken from a line.
  EXPECT_EQ(opak_.ilosc_min, "0");
  EXPECT_EQ(opak_.czy_nadpisac, 1);
  EXPECT_EQ(opak_.czy_niezerowy, 1);
  EXPECT_EQ(SavedErrorFile(), "");
}

// The number rule is lenient, the flags are exact. A number may have blanks, leading zeros or
// hexadecimal digits ($FFFF is 65535). An empty price becomes 0, but a blank stays a blank. Only 1
// by itself means a fixed price, and only a capital K by itself means deletion.
TEST_F(TOpakTest, FieldRules) {
  struct Case {
    std::string line;
    uint16_t plu;
    std::string cena;
    uint16_t sztywna;
    bool del;
  };
  // In the two rows about the first character, a line that begins 17" gives 7 and one that begins
  // 12" gives 2: one character is skipped, whatever it is.
  const Case cases[] = {
      {Linia(1, " 007 "), 7, "0.50", 1, true},
      {Linia(1, "65535"), 65535, "0.50", 1, true},
      {Linia(1, "$FFFF"), 65535, "0.50", 1, true},
      // The first character goes unexamined, quote or not.
      {Linia(Pola()).substr(1).insert(0, "1"), 7, "0.50", 1, true},
      {"12" + Linia(Pola()).substr(2), 2, "0.50", 1, true},
      {Linia(4, ""), 7, "0", 1, true},
      {Linia(4, " "), 7, " ", 1, true},
      {Linia(7, " 1"), 7, "0.50", 0, true},
      {Linia(7, "01"), 7, "0.50", 0, true},
      {Linia(7, ""), 7, "0.50", 0, true},
      {Linia(12, "k"), 7, "0.50", 1, false},
      {Linia(12, " K"), 7, "0.50", 1, false},
      {Linia(12, ""), 7, "0.50", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(opak_.PLURozloz(0, c.line));
    EXPECT_EQ(opak_.PLU, c.plu);
    EXPECT_EQ(opak_.cena, c.cena);
    EXPECT_EQ(opak_.cena_sztywna, c.sztywna);
    EXPECT_EQ(opak_.czy_del, c.del);
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(TOpakTest, NamePolishLettersGoFromCodePage852To1250AndBack) {
  // ą ł ż Ź in code page 852, and a byte that is no Polish letter there.
  ASSERT_TRUE(opak_.PLURozloz(0, Linia(2, "\xA5\x88\xBE\x8D\xFE")));
  EXPECT_EQ(opak_.nazwa, "\xB9\xB3\xBF\x8F\xFE");
  // Thirteen bytes: five for the quoted number, its comma and the next quote, five for the name,
  // three for the separator after it.
  EXPECT_EQ(opak_.PLU2Text().substr(0, 13), "\"7\",\"\xA5\x88\xBE\x8D\xFE\",\"");
}

// Each row cuts the line where field `nr` would end. The record is used for
// a complete line first, so that fields after the fault must be defaults
// again.
TEST_F(TOpakTest, MissingFieldEndReportsItsMessageWithTheLineNumber) {
  struct Case {
    int nr;
    const char* message;
  };
  const Case cases[] = {
      {1, "brak numeru PLU"},
      {2, "brak nazwy towaru"},
      {3, "brak kodu kreskowego towaru"},
      {4, "brak ceny towaru"},
      {5, "brak pola nr 5"},
      {6, "brak pola nr 6"},
      {7, "brak okreslenia rodzaju ceny: zanknięta/otwarta"},
      {8, "brak pola nr 8"},
      {9, "brak pola nr 9"},
      {10, "brak pola nr 10"},
      {11, "brak pola nr 11"},
      {12, "brak okreslenia sposobu aktualizacji rekordu"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nr);
    // Moves every parsed field away from its default; without this a parse that forgot to reset
    // would still pass.
    ASSERT_TRUE(opak_.PLURozloz(0, Linia({"99", "x", "y", "9.99", "", "", "1", "", "", "", "", "K"})));
    // Field nr stands last, without the separator or quote that ends it.
    std::vector<std::string> pola = Pola();
    pola.resize(c.nr);
    const std::string line = Linia(pola);
    EXPECT_FALSE(opak_.PLURozloz(41, line.substr(0, line.size() - 1)));
    EXPECT_EQ(opak_.NrLinii, 41);
    // A field is taken once its end is found, so those before the fault keep their values. For nr
    // = 3 the number is 7 and the name is set, but the price is still 0.
    EXPECT_EQ(opak_.PLU, c.nr > 1 ? 7 : 0);
    EXPECT_EQ(opak_.nazwa, c.nr > 2 ? kNazwa1250 : "");
    EXPECT_EQ(opak_.cena, c.nr > 4 ? "0.50" : "0");
    EXPECT_EQ(opak_.cena_sztywna, c.nr > 7 ? 1 : 0);
    // False even for nr = 12: the K is there, but without its closing quote it is not taken.
    EXPECT_FALSE(opak_.czy_del);
    expected += Block({}, 9000005, kParseTag, kParseOpis, {std::string("Linia: 42, ") + c.message});
  }
  // Compared once at the end, so the complete lines parsed in between must have added nothing.
  EXPECT_EQ(SavedErrorFile(), expected);
}

TEST_F(TOpakTest, EmptyLineLacksTheNumber) {
  // With no first character to skip and no end to find, the line must count as lacking field 1.
  EXPECT_FALSE(opak_.PLURozloz(0, ""));
  EXPECT_EQ(SavedErrorFile(), Block({}, 9000005, kParseTag, kParseOpis, {"Linia: 1, brak numeru PLU"}));
}

// These texts all convert to a 32-bit integer and fail only the range check: $10000 is 65536, and
// -1 must not wrap round to 65535. The price stays 0 although the line holds 0.50, which shows
// that reading stopped at field 1.
TEST_F(TOpakTest, NumberOutsideSixteenBitsIsRefusedBeforeTheRestIsTaken) {
  std::string expected;
  for (const char* numer : {"65536", "-1", "$10000", "2147483647", "-2147483648"}) {
    SCOPED_TRACE(numer);
    EXPECT_FALSE(opak_.PLURozloz(0, Linia(1, numer)));
    EXPECT_EQ(opak_.PLU, 0);
    EXPECT_EQ(opak_.cena, "0");
    expected +=
        Block({}, 9000005, kParseTag, kParseOpis, {"Linia: 1, pole nr 1 (numer opakowania) poza zakresem 0..65535"});
  }
  EXPECT_EQ(SavedErrorFile(), expected);
}

// Here the text gives no usable integer at all. 2147483648 is one above the largest signed 32-bit
// value, and 000 fails although 007 is read as 7. Nothing is reported, so whoever catches the
// exception has to tell the user.
TEST_F(TOpakTest, NumberThatIsNoNumberThrowsAndReportsNothing) {
  for (const char* numer : {"", "   ", "000", "7a", "2147483648"}) {
    SCOPED_TRACE(numer);
    EXPECT_THROW(opak_.PLURozloz(0, Linia(1, numer)), EConvertError);
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(TOpakTest, SalesLinePutsQuantityBeforeValueAndEndsWithTwoEmptyFields) {
  opak_.PLU = 12;
  opak_.nazwa = "Bu\xB3ka";  // ł in Windows-1250
  opak_.barcode = "590";
  opak_.cena = "1.20";
  opak_.Ilosc_sp = "3";
  opak_.wartosc_sp = "3.60";
  opak_.cena_sztywna = 1;
  opak_.Ilosc_zwr = "1";
  opak_.wartosc_zwr = "1.20";
  EXPECT_EQ(opak_.PLU2Text(), "\"12\",\"Bu\x88ka\",\"590\",\"1.20\",\"3\",\"3.60\",\"1\",\"1\",\"1.20\",\"\",\"\"");
  // After a reset the number, price and price kind print as 0 and the rest as empty, so the line
  // keeps its eleven fields.
  opak_.Zeruj();
  EXPECT_EQ(opak_.PLU2Text(), "\"0\",\"\",\"\",\"0\",\"\",\"\",\"0\",\"\",\"\",\"\",\"\"");
}

// The first insert sends the name in Windows-1250, as the record holds it. The second line has
// nothing but a number: its empty price reaches the device as 0, through the price rule, while
// name and barcode go as empty texts. Each insert is a start, a wait with the record's time-out
// and a status call.
TEST_F(TOpakTest, InsertSendsElevenArgumentsWithEmptyTextsAsEmptyStrings) {
  ASSERT_TRUE(opak_.PLURozloz(0, Linia(12, "")));
  EXPECT_TRUE(opak_.PrzeniesDoKasy());
  ASSERT_TRUE(opak_.PLURozloz(1, Linia({"8", "", "", "", "", "", "", "", "", "", "", ""})));
  EXPECT_TRUE(opak_.PrzeniesDoKasy());
  EXPECT_EQ(fake::CallLog(), (std::vector<std::string>{
                                 std::string("POSS_PackIns(dev,req=0,7,") + kNazwa1250 + ",5901234,0.50,0,1,1,1,0)",
                                 "POS_WaitForRequestCompleted(r1,5000)",
                                 "POS_GetRequestStatus(r1)",
                                 "POSS_PackIns(dev,req=0,8,,,0,0,0,1,1,0)",
                                 "POS_WaitForRequestCompleted(r2,5000)",
                                 "POS_GetRequestStatus(r2)",
                             }));
  EXPECT_EQ(SavedErrorFile(), "");
}

// The check asks for the record's own number, 7, and its request is finished before the deletion
// starts, hence two rounds of start, wait and status.
TEST_F(TOpakTest, DeleteChecksExistenceThenDeletes) {
  ASSERT_TRUE(opak_.PLURozloz(0, Linia(Pola())));
  EXPECT_TRUE(opak_.PrzeniesDoKasy());
  EXPECT_EQ(fake::CallLog(), (std::vector<std::string>{
                                 "POSS_PackRead(dev,req=0,7,49)",
                                 "POS_WaitForRequestCompleted(r1,5000)",
                                 "POS_GetRequestStatus(r1)",
                                 "POSS_PackDel(dev,req=0,7,1,1,0)",
                                 "POS_WaitForRequestCompleted(r2,5000)",
                                 "POS_GetRequestStatus(r2)",
                             }));
}

// The existence check judges the start result and the status by their low
// 16 bits. Only the register's own answer can say that there is nothing to
// delete: an answer that did not come, or that the link lost or damaged,
// stops the upload with a report of its own.
TEST_F(TOpakTest, AnExistenceCheckDecidesTheDeletion) {
  // deleted false without a tag means that there was nothing to delete, which PrzeniesDoKasy
  // counts as success. statuses holds the answers to successive status calls.
  struct Case {
    const char* name;
    uint32_t start, wait;
    std::vector<uint32_t> statuses;
    bool deleted;
    const char* tag;  // null: no report
    uint32_t code;
    const char* opis;
  };
  // 0x10000 is zero in its low 16 bits and counts as success; 0x10001 leaves 1 and counts as
  // refused, yet the report gives all 32 bits of the status. After a refused start or a time-out
  // one status is queued, for the report; 40 and 41 are queued twice, once to be judged and once
  // to be reported.
  const Case cases[] = {
      {"start high bits only", 0x10000, 0, {0}, true, nullptr, 0, ""},
      {"status high bits only", 0, 0, {0x20000}, true, nullptr, 0, ""},
      {"no such item", 0, 0, {1060}, false, nullptr, 0, ""},
      {"a refusal of the register's own", 0, 0, {kWide}, false, nullptr, 0, ""},
      {"end status", 0, 0, {903}, false, nullptr, 0, ""},
      {"start refused", 1, 0, {40}, false, "POSS_PackRead [O_14]", 40, kLostOpis},
      {"start refused in the low bits", 0x10001, 0, {kWide}, false, "POSS_PackRead [O_14]", kWide, kOtherOpis},
      {"time-out", 0, kTimedOut, {kTimedOut}, false, "POSS_PackRead [O_15]", kTimedOut, kTimeoutOpis},
      {"connection lost", 0, 0, {40, 40}, false, "POSS_PackRead [O_16]", 40, kLostOpis},
      {"damaged answer", 0, 0, {41, 41}, false, "POSS_PackRead [O_16]", 41, kBadFrameOpis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the unused answers and the logged calls of the row before, which would distort this
    // one.
    fake::Reset();
    NewRun();
    fake::Returns("POSS_PackRead", {c.start});
    fake::Returns("POS_WaitForRequestCompleted", {c.wait});
    for (uint32_t s : c.statuses) fake::Returns("POS_GetRequestStatus", {s});
    ASSERT_TRUE(opak_.PLURozloz(4, Linia(Pola())));
    EXPECT_EQ(opak_.PrzeniesDoKasy(), c.tag == nullptr);
    const auto names = fake::CallNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "POSS_PackDel"), c.deleted ? 1 : 0);
    // The status already tells whether the item exists, so its data is not fetched.
    EXPECT_EQ(std::count(names.begin(), names.end(), "POSG_PackRead"), 0);
    EXPECT_EQ(SavedErrorFile(),
              c.tag == nullptr ? "" : Block({}, c.code, c.tag, c.opis, {", Nr linii: 5, Opakowanie nr: 7"}));
  }
}

// Every write or delete failure is reported with the request's status, all
// 32 bits, read when the report is made.
TEST_F(TOpakTest, WriteAndDeleteFailuresReportTheirTagAndTheLine) {
  // Where the request fails: at its start call, in the wait, or by the status read after a
  // completed wait.
  enum Step { kStart, kWait, kStatus };
  struct Case {
    const char* kind;
    Step step;
    const char* tag;
  };
  const Case cases[] = {
      {"", kStart, "POSS_PackIns,POS_WaitForRequestCompleted [O_4]"},
      {"", kWait, "POSS_PackIns,POS_WaitForRequestCompleted [O_3]"},
      {"", kStatus, "POSS_PackIns,POS_WaitForRequestCompleted [O_2]"},
      {"K", kStart, "POSS_PackDel [O_7]"},
      {"K", kWait, "POSS_PackDel [O_6]"},
      {"K", kStatus, "POSS_PackDel [O_5]"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    fake::Reset();
    const bool del = std::string(c.kind) == "K";
    // A deletion begins with the existence check, which uses up one wait and one status. Without
    // these two successes in front, the failure queued below would hit the check and not the
    // deletion.
    if (del) {  // the item is there
      fake::Returns("POS_WaitForRequestCompleted", {0});
      fake::Returns("POS_GetRequestStatus", {0});
    }
    switch (c.step) {
      case kStart:
        // After a refused start the status is read only for the report, so one is enough.
        fake::Returns(del ? "POSS_PackDel" : "POSS_PackIns", {1});
        fake::Returns("POS_GetRequestStatus", {kWide});
        break;
      case kWait:
        // The report must carry the status, 70001, and not the 65539 that the wait returned.
        fake::Returns("POS_WaitForRequestCompleted", {kTimedOut});
        fake::Returns("POS_GetRequestStatus", {kWide});
        break;
      // The first is judged, the second is read for the report.
      case kStatus: fake::Returns("POS_GetRequestStatus", {kWide, kWide}); break;
    }
    ASSERT_TRUE(opak_.PLURozloz(4, Linia(12, c.kind)));
    EXPECT_FALSE(opak_.PrzeniesDoKasy());
    expected += Block({}, kWide, c.tag, kOtherOpis, {", Nr linii: 5, Opakowanie nr: 7"});
  }
  EXPECT_EQ(SavedErrorFile(), expected);
}

TEST_F(TOpakTest, SalesRecordTakesNumberAndTotalsAndResetsTheRest) {
  // The order is number, quantity sold, quantity returned, value sold, value returned, whereas the
  // printed line pairs each quantity with its value. The text "fifth" must not turn up in that
  // line.
  fake::QueuePackStatRead({12, "3", "1", "3.60", "1.20", "fifth"});
  const std::string full(48, '7');  // fills its buffer: no terminating zero
  fake::QueuePackStatRead({13, full, "", full, "", ""});
  opak_.nazwa = "left over";
  opak_.cena_sztywna = 1;
  bool BezBledu = false;
  ASSERT_TRUE(opak_.SprzedazZKasy(BezBledu));
  EXPECT_TRUE(BezBledu);
  EXPECT_EQ(opak_.PLU2Text(), "\"12\",\"\",\"\",\"0\",\"3\",\"3.60\",\"0\",\"1\",\"1.20\",\"\",\"\"");
  ASSERT_TRUE(opak_.SprzedazZKasy(BezBledu));
  EXPECT_EQ(opak_.PLU, 13);
  // All 48 characters and no more: the size of the buffer has to limit the copy, as there is no
  // zero to stop at.
  EXPECT_EQ(opak_.Ilosc_sp, full);
  EXPECT_EQ(opak_.wartosc_sp, full);
  EXPECT_EQ(opak_.Ilosc_zwr, "");
  EXPECT_EQ(fake::CallLog()[0], "POSS_PackStatRead(dev,req=0,0,0,49)");
  // Five calls for each record; the status is asked after the wait and again after the fetch.
  EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{
                                   "POSS_PackStatRead",
                                   "POS_WaitForRequestCompleted",
                                   "POS_GetRequestStatus",
                                   "POSG_PackStatRead",
                                   "POS_GetRequestStatus",
                                   "POSS_PackStatRead",
                                   "POS_WaitForRequestCompleted",
                                   "POS_GetRequestStatus",
                                   "POSG_PackStatRead",
                                   "POS_GetRequestStatus",
                               }));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(TOpakTest, ProgrammedItemIsReadWhole) {
  fake::QueuePackRead({7, "Pi\xB9wo", "1234567890123456", "0.50", "2", 1});
  opak_.Ilosc_sp = "left over";
  bool BezBledu = false;
  ASSERT_TRUE(opak_.PLUZKasy(BezBledu));
  EXPECT_TRUE(BezBledu);
  EXPECT_EQ(opak_.PLU, 7);
  EXPECT_EQ(opak_.nazwa, "Pi\xB9wo");
  EXPECT_EQ(opak_.barcode, "1234567890123456");  // its whole 16-byte buffer
  EXPECT_EQ(opak_.cena, "0.50");
  EXPECT_EQ(opak_.ilosc_min, "2");
  EXPECT_EQ(opak_.cena_sztywna, 1);
  EXPECT_EQ(opak_.Ilosc_sp, "");
  // The number sent is 0 and not the 7 that comes back: in a walk the device decides which item is
  // next.
  EXPECT_EQ(fake::CallLog()[0], "POSS_PackRead(dev,req=0,0,49)");
  EXPECT_EQ(SavedErrorFile(), "");
}

using Read = bool (TOpak::*)(bool&);

// The sales walk judges statuses by all 32 bits, the item walk by the low 16.
TEST_F(TOpakTest, EndOfWalkIsNoError) {
  struct Case {
    const char* name;
    Read read;
    uint32_t start, status;
  };
  // The end can come from the start call or from the status. The last row is 66439, whose low 16
  // bits are 903, so the item walk takes it as an end.
  const Case cases[] = {
      {"sales, start", &TOpak::SprzedazZKasy, kNoMore, 0},
      {"sales, 4391887", &TOpak::SprzedazZKasy, 0, kNoMore},
      {"sales, 903", &TOpak::SprzedazZKasy, 0, 903},
      {"sales, 975", &TOpak::SprzedazZKasy, 0, 975},
      {"item, start", &TOpak::PLUZKasy, kNoMore, 0},
      {"item, 4391887", &TOpak::PLUZKasy, 0, kNoMore},
      {"item, 903", &TOpak::PLUZKasy, 0, 903},
      {"item, 975", &TOpak::PLUZKasy, 0, 975},
      {"item, 903 above 16 bits", &TOpak::PLUZKasy, 0, 0x10000 + 903},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    fake::Returns(c.read == &TOpak::PLUZKasy ? "POSS_PackRead" : "POSS_PackStatRead", {c.start});
    fake::Returns("POS_GetRequestStatus", {c.status});
    // Starts as false, so the true expected below must have been set by the call.
    bool BezBledu = false;
    EXPECT_FALSE((opak_.*c.read)(BezBledu));
    EXPECT_TRUE(BezBledu);
    const auto names = fake::CallNames();
    // rfind from position 0 tests for the prefix; at the end of a walk there is no record to
    // fetch.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("POSG_", 0) == 0; }),
              0);
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(TOpakTest, ReadFailuresReportTheirTagAndCode) {
  struct Case {
    Read read;
    uint32_t wait;
    std::vector<uint32_t> statuses;
    const char* tag;
    long code;
    std::vector<std::string> details;
  };
  const std::vector<std::string> numer = {"Opakowanie nr: 0"};
  // The sales walk reports all 32 bits, 70001, and the item walk the low 16, 4465. For sales,
  // 66511 is an error although its low bits are 975. The pair {0, kWide} passes the status after
  // the wait and fails on the one after the fetch.
  const Case cases[] = {
      {&TOpak::SprzedazZKasy, kTimedOut, {kWide}, "POSS_PackStatRead [O_13]", kWide, {}},
      {&TOpak::SprzedazZKasy, 0, {kWide, kWide}, "POSS_PackStatRead [O_12]", kWide, {}},
      // 975 in the low bits ends only the item walk.
      {&TOpak::SprzedazZKasy, 0, {0x10000 + 975, 0x10000 + 975}, "POSS_PackStatRead [O_12]", 0x10000 + 975, {}},
      {&TOpak::SprzedazZKasy, 0, {0, kWide}, "POSG_PackStatRead [O_11]", kWide, {}},
      {&TOpak::PLUZKasy, kTimedOut, {kWide}, "POSS_PackRead [O_10]", kWide & 0xFFFF, numer},
      {&TOpak::PLUZKasy, 0, {kWide, kWide}, "POSS_PackRead [O_9]", kWide & 0xFFFF, numer},
      {&TOpak::PLUZKasy, 0, {0, kWide}, "POSG_PackRead [O_8]", kWide & 0xFFFF, numer},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    fake::Reset();
    fake::Returns("POS_WaitForRequestCompleted", {c.wait});
    for (uint32_t status : c.statuses) fake::Returns("POS_GetRequestStatus", {status});
    opak_.PLU = 5;  // a reset record names item 0
    // Starts as true, so a failing read has to clear it; left alone, it would tell the caller that
    // the walk had simply ended.
    bool BezBledu = true;
    EXPECT_FALSE((opak_.*c.read)(BezBledu));
    EXPECT_FALSE(BezBledu);
    expected += Block({}, c.code, c.tag, kOtherOpis, c.details);
  }
  EXPECT_EQ(SavedErrorFile(), expected);
}

}  // namespace
}  // namespace varkel
