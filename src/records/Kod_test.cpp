/*
 * Runs TKody against the fake device library, from parsing a line to the requests it sends. A test
 * scripts the answers beforehand, by function name for results and statuses and through
 * QueueBarcodeRead for the barcodes held, then parses a line, because PrzeniesDoKasy works on what
 * the last parse left in the record. The outcome is judged by the return value, the log of library
 * calls and the exact text of the error file. Loops over cases reset the fake device each time,
 * which also restarts its request numbers at r1.
 */
#include "records/Kod.h"

#include <gtest/gtest.h>

#include "fakedevice/FakeDevice.h"
#include "platform/CodePage.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {

using platform::Ansi;

namespace {

using testkit::Block;
using V = std::vector<std::string>;

constexpr char kOpisDanych[] = "Błąd odczytu danych wejsciowych z pliku";
// Expected for code 3 and also for 65539, which is 65536 + 3 and so has 3 in its low 16 bits.
constexpr char kOpisCzasu[] = "Przekroczony czas oczekiwania na odpowiedź kasy";

class KodyTest : public testkit::ErrorFileTest {
 protected:
  void SetUp() override {
    ErrorFileTest::SetUp();
    fake::Reset();
  }
  // One record serves all cases of a test, so a value left over from an earlier case would show up
  // in a later one.
  TKody kody_{fake::DeviceHandle(), WaitTime(5000)};
};

// ---------------------------------------------------------------- parsing

TEST_F(KodyTest, ParsesTheThreeFields) {
  // Empty parts of the list survive: "5901234;" becomes the barcode and a line feed with nothing
  // behind it. "0x1F" loses its leading zero and is converted from "x1F", giving 31. "KK" is not
  // exactly "K" and so does not delete. 65535 is the largest item number that fits.
  struct Case {
    const char* line;
    uint16_t plu;
    const char* barcodes;
    bool del;
  } cases[] = {
      {R"("12","5901234;5907777","")", 12, "5901234\n5907777", false},
      {R"("12","5901234;","K")", 12, "5901234\n", true},
      {R"("7","","k")", 7, "", false},                                // only a capital K deletes
      {R"(12","a","K")", 2, "a", true},                               // the first character goes unexamined
      {R"(" 0042 "," a ;;b ","K" and more)", 42, " a \n\nb ", true},  // blanks stay, the tail is ignored
      {R"("65535",";x","KK")", 65535, "\nx", false},
      {R"("0x1F","x","")", 31, "x", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(kody_.KodRozloz(4, c.line)) << c.line;
    EXPECT_EQ(kody_.NumerPLU(), c.plu) << c.line;
    EXPECT_EQ(kody_.Kody(), c.barcodes) << c.line;
    EXPECT_EQ(kody_.CzyDel(), c.del) << c.line;
  }
  EXPECT_EQ(SavedErrorFile(), "");
  EXPECT_TRUE(fake::Calls().empty());
}

// One separator is exchanged for one line feed, so empty parts, a leading or trailing ";" and
// blanks must all come back unchanged.
TEST_F(KodyTest, DajKodyGivesTheBarcodeFieldBack) {
  for (const char* field : {"5901234;5907777", "a;", ";a;;b", "", " x "}) {
    ASSERT_TRUE(kody_.KodRozloz(0, std::string("\"1\",\"") + field + "\",\"\""));
    EXPECT_EQ(kody_.DajKody(), field);
  }
}

TEST_F(KodyTest, IncompleteLinesAndOutOfRangeNumbersAreReportedWithTheirLine) {
  // A field other than the last ends only at the three characters quote, comma, quote. The line
  // "12" with a closing quote alone therefore already fails at field 1, while the last field needs
  // just the quote. The two numbers outside the range convert without trouble and are refused
  // afterwards, which is a report and not an exception.
  struct Case {
    const char* line;
    const char* message;  // UTF-8
  } cases[] = {
      {"", "brak znaków końca pola PLU (\",\")"},
      {R"("12")", "brak znaków końca pola PLU (\",\")"},
      {R"("12","a;b")", "brak znaków końca pola kodów kreskowych (\",\")"},
      {R"("12","a;b","K)", "brak znaku końca pola oreślającego rodzaj rekordu (\")"},
      {R"("65536","a","")", "pole nr 1 (numer PLU) poza zakresem 0..65535"},
      {R"("-1","a","")", "pole nr 1 (numer PLU) poza zakresem 0..65535"},
  };
  std::string expected;
  int32_t line = 0;
  for (const Case& c : cases) {
    EXPECT_FALSE(kody_.KodRozloz(line, Ansi(c.line))) << c.line;
    expected +=
        Block({}, 9000005, "KodRozloz [D_1]", kOpisDanych, {"Linia: " + std::to_string(line + 1) + ", " + c.message});
    ++line;
  }
  EXPECT_EQ(SavedErrorFile(), expected);
  EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(KodyTest, FieldsBeforeAMissingEndKeepTheirValues) {
  // Leaves a barcode and a delete mark in the record. The next line ends field 1 properly but not
  // field 2, so 12 is taken and the other two members show only the reset.
  ASSERT_TRUE(kody_.KodRozloz(0, R"("3","x","K")"));
  EXPECT_FALSE(kody_.KodRozloz(1, R"("12","a;b")"));
  EXPECT_EQ(kody_.NumerPLU(), 12);
  EXPECT_EQ(kody_.Kody(), "");  // reset, not the previous line's
  EXPECT_FALSE(kody_.CzyDel());
}

TEST_F(KodyTest, APluFieldThatIsNoNumberEndsTheRun) {
  for (const char* line : {R"("","a","")", R"("   ","a","")", R"("000","a","")", R"("12a","a","")"}) {
    // The exception passes through ReadFields before anything is reported, which is why the error
    // file must stay empty. The first three texts have nothing left after trimming and dropping
    // zeros.
    EXPECT_THROW(kody_.KodRozloz(0, line), EConvertError) << line;
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

// ---------------------------------------------------------------- adding

TEST_F(KodyTest, AnAddLineIsOneRequestWithTheBarcodesAsHeld) {
  // "X" is not "K", so the line adds. The list goes out in a single request with its blank, its
  // empty part and its trailing separator, as nothing is checked or tidied on the way.
  ASSERT_TRUE(kody_.KodRozloz(0, R"("12","590; 591;;592;","X")"));
  EXPECT_TRUE(kody_.PrzeniesDoKasy());
  EXPECT_EQ(fake::CallLog(), (V{"POSS_BarcodeIns(dev,req=0,12,590\n 591\n\n592\n,0)",
                                "POS_WaitForRequestCompleted(r1,5000)", "POS_GetRequestStatus(r1)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

// Every failure of an add or a delete request, with the request's status,
// all 32 bits, as the code.
TEST_F(KodyTest, FailedAddAndDeleteRequests) {
  // Each request can fail at its start, in the wait or by its final status, and each way has its
  // own tag. A failed start skips the wait, yet the code still comes from the request's status and
  // not from the start result: the first case starts with 1 and reports 70003. The final status is
  // queued twice, so that reading it again for the report gives the same value.
  struct Case {
    const char* line;
    const char* failing;  // the start call that is made to fail, or none
    uint32_t start;
    std::vector<uint32_t> waits, statuses;
    long code;
    const char* tag;
    const char* opis;
  } cases[] = {
      {R"("12","590","")", "POSS_BarcodeIns", 1, {}, {70003}, 70003, "POSS_BarcodeIns [D_7]", "Inny błąd"},
      {R"("12","590","")", nullptr, 0, {65539}, {65539}, 65539, "POSS_BarcodeIns [D_6]", kOpisCzasu},
      {R"("12","590","")", nullptr, 0, {}, {3, 3}, 3, "POSS_BarcodeIns [D_5]", kOpisCzasu},
      // A delete line first reads what the item holds (status 0, "590").
      {R"("12","590","K")", "POSS_BarcodeDel", 2, {}, {0, 70004}, 70004, "POSS_BarcodeDel [D_4]", "Inny błąd"},
      {R"("12","590","K")", nullptr, 0, {0, 65539}, {0, 65539}, 65539, "POSS_BarcodeDel [D_3]", kOpisCzasu},
      {R"("12","590","K")", nullptr, 0, {}, {0, 70005, 70005}, 70005, "POSS_BarcodeDel [D_2]", "Inny błąd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    fake::Reset();
    // Begins a new error file, so each case is compared with a single block.
    NewRun();
    if (c.failing != nullptr) fake::Returns(c.failing, {c.start});
    for (uint32_t w : c.waits) fake::Returns("POS_WaitForRequestCompleted", {w});
    for (uint32_t s : c.statuses) fake::Returns("POS_GetRequestStatus", {s});
    // Only the delete lines ask for this answer. It must hold the listed "590", or no delete
    // request would be sent and there would be nothing to fail.
    fake::QueueBarcodeRead({12, "590"});
    ASSERT_TRUE(kody_.KodRozloz(4, c.line));
    EXPECT_FALSE(kody_.PrzeniesDoKasy());
    // The line was parsed as number 4, counted from 0, and the details show 5.
    EXPECT_EQ(SavedErrorFile(), Block({}, c.code, c.tag, c.opis, {", Nr linii: 5, PLU: 12"}));
  }
}

// ---------------------------------------------------------------- deleting

// A delete line removes a listed barcode only when the item holds exactly
// that barcode: the delete request names no item, so a mere part of one of
// this item's barcodes would delete another item's barcode.
TEST_F(KodyTest, DeleteLinesRemoveOnlyWholeBarcodesTheItemHolds) {
  struct Case {
    const char* listed;
    const char* held;
    // The barcodes a delete request is expected for, in the order the line lists them. In the
    // third case the empty part is passed over, and the second "51234" finds nothing because the
    // first one already took it off the held list.
    V deleted;
  } cases[] = {
      {"123;777", "51234\n777", {"777"}},  // "123" is only part of "51234"
      {"590;591", "591", {"591"}},
      {"51234;;777;51234", "51234\n777\n", {"51234", "777"}},  // deleted once, then no longer held
      {"590", "", {}},
      {"", "590", {}},
      {"59", "590\n591", {}},
      {" 590", "590", {}},  // blanks are part of a barcode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    fake::Reset();
    // One answer is enough: what the item holds is read once per line and not again after each
    // delete.
    fake::QueueBarcodeRead({9, c.held});
    ASSERT_TRUE(kody_.KodRozloz(0, std::string("\"9\",\"") + c.listed + "\",\"K\""));
    // A line that finds nothing to delete still counts as done.
    EXPECT_TRUE(kody_.PrzeniesDoKasy());
    V expected = {"POSS_BarcodeRead(dev,req=0,9,1)", "POS_WaitForRequestCompleted(r1,5000)", "POS_GetRequestStatus(r1)",
                  "POSG_BarcodeRead(r1,9)"};
    // The read before the deletes was r1, so the first delete request is r2.
    int request = 2;
    for (const std::string& kod : c.deleted) {
      const std::string r = "r" + std::to_string(request++);
      expected.insert(expected.end(),
                      {"POSS_BarcodeDel(dev,req=0," + kod + ",1)", "POS_WaitForRequestCompleted(" + r + ",5000)",
                       "POS_GetRequestStatus(" + r + ")"});
    }
    // The whole log is compared, so a request for a barcode the item does not hold would fail the
    // test.
    EXPECT_EQ(fake::CallLog(), expected);
  }
  EXPECT_EQ(SavedErrorFile(), "");
}

// The end statuses are the register's "no barcodes" (903 for an item that
// holds none); any other status leaves what the item holds unknown, and the
// delete is not passed over as done.
TEST_F(KodyTest, TheReadBeforeADeleteKnowsNoBarcodesOnlyFromAnEndStatus) {
  // Only the low 16 bits decide. 4391887 is 67 * 65536 + 975 and 0x103CF is 65536 + 975, so both
  // count as 975.
  for (uint32_t status : {903u, 975u, 4391887u, 0x103CFu}) {
    SCOPED_TRACE(status);
    fake::Reset();
    fake::Returns("POS_GetRequestStatus", {status});
    ASSERT_TRUE(kody_.KodRozloz(0, R"("9","590","K")"));
    EXPECT_TRUE(kody_.PrzeniesDoKasy());
    // Neither the fetch of an answer nor a delete request may follow an end status.
    EXPECT_EQ(fake::CallNames(), (V{"POSS_BarcodeRead", "POS_WaitForRequestCompleted", "POS_GetRequestStatus"}));
  }
  EXPECT_EQ(SavedErrorFile(), "");

  const struct {
    uint32_t status;
    const char* opis;
  } reported[] = {{1234, "Inny błąd"},
                  {1011, "Brak towaru o podanym numerze"},
                  {40, "Brak połączenia z kasą lub połączenie zostało przerwane"},
                  {0x10001, "Inny błąd"}};
  for (const auto& c : reported) {
    SCOPED_TRACE(c.status);
    fake::Reset();
    NewRun();
    fake::Returns("POS_GetRequestStatus", {c.status});
    ASSERT_TRUE(kody_.KodRozloz(2, R"("9","590","K")"));
    EXPECT_FALSE(kody_.PrzeniesDoKasy());
    EXPECT_EQ(fake::CallNames(), (V{"POSS_BarcodeRead", "POS_WaitForRequestCompleted", "POS_GetRequestStatus"}));
    // The code is the whole status here: 0x10001 is reported as 65537. KodyZKasy reports only the
    // low 16 bits of its statuses.
    EXPECT_EQ(SavedErrorFile(), Block({}, c.status, "POSS_BarcodeRead [D_12]", c.opis, {", Nr linii: 3, PLU: 9"}));
  }
}

// The read before a delete that cannot be made stops the upload; it is
// reported, or the calling program would take the upload for complete.
TEST_F(KodyTest, AReadBeforeADeleteThatCannotBeMadeIsReported) {
  const std::string szczegoly = ", Nr linii: 1, PLU: 9";
  {
    fake::Returns("POSS_BarcodeRead", {7});
    // With no request there is nothing to wait for. The status is asked of the null request all
    // the same, and its answer, 70007, becomes the code in place of the start result 7.
    fake::StartLeavesRequestNull("POSS_BarcodeRead", true);
    fake::Returns("POS_GetRequestStatus", {70007});
    ASSERT_TRUE(kody_.KodRozloz(0, R"("9","590","K")"));
    EXPECT_FALSE(kody_.PrzeniesDoKasy());
    EXPECT_EQ(fake::CallLog(), (V{"POSS_BarcodeRead(dev,req=0,9,1)", "POS_GetRequestStatus(0)"}));
  }
  {
    // Clears the scripted start failure. The line is not parsed again, since the failed attempt
    // left the record as it was, and both reports therefore carry the same details.
    fake::Reset();
    fake::Returns("POS_WaitForRequestCompleted", {65539});
    fake::Returns("POS_GetRequestStatus", {65539});
    EXPECT_FALSE(kody_.PrzeniesDoKasy());
    EXPECT_EQ(fake::CallNames(), (V{"POSS_BarcodeRead", "POS_WaitForRequestCompleted", "POS_GetRequestStatus"}));
  }
  EXPECT_EQ(SavedErrorFile(), Block({}, 70007, "POSS_BarcodeRead [D_10]", "Inny błąd", {szczegoly}) +
                                  Block({}, 65539, "POSS_BarcodeRead [D_11]", kOpisCzasu, {szczegoly}));
}

// ---------------------------------------------------------------- reading

TEST_F(KodyTest, ReadsAnItemsBarcodes) {
  // Fills the record first, to show that KodyZKasy clears it: afterwards the item number is 0 and
  // the delete mark is gone.
  ASSERT_TRUE(kody_.KodRozloz(0, R"("3","x","K")"));
  fake::QueueBarcodeRead({300, "5901234\n5907777"});
  bool bez_bledu = false;
  EXPECT_TRUE(kody_.KodyZKasy(300, bez_bledu));
  EXPECT_TRUE(bez_bledu);
  EXPECT_EQ(kody_.Kody(), "5901234\n5907777");
  EXPECT_EQ(kody_.DajKody(), "5901234;5907777");
  EXPECT_EQ(kody_.NumerPLU(), 0);  // the number read is the argument, not the record's
  EXPECT_FALSE(kody_.CzyDel());
  EXPECT_EQ(fake::CallLog(), (V{"POSS_BarcodeRead(dev,req=0,300,1)", "POS_WaitForRequestCompleted(r1,5000)",
                                "POS_GetRequestStatus(r1)", "POSG_BarcodeRead(r1,300)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KodyTest, AFullAnswerBufferIsTakenWhole) {
  // 256 characters with no zero byte among them fill the answer buffer. The text must end at the
  // buffer's end, without "tail" and without reading past it.
  const std::string full(256, '7');
  fake::QueueBarcodeRead({1, full + "tail"});
  bool bez_bledu = false;
  EXPECT_TRUE(kody_.KodyZKasy(1, bez_bledu));
  EXPECT_EQ(kody_.Kody(), full);
}

TEST_F(KodyTest, ReadOutcomes) {
  // Statuses are judged and reported by their low 16 bits: 0x10000 counts as 0 and succeeds, 65539
  // is reported as 3 and 0x10005 as 5. A start result of 4391887 ends the read at once, while any
  // other one is left to the wait and the status, so a start result of 5 followed by status 0
  // succeeds.
  struct Case {
    uint32_t start, wait;
    std::vector<uint32_t> statuses;
    bool result, bez_bledu;
    long code;  // 0: nothing reported
    const char* tag;
    const char* opis;
  } cases[] = {
      {4391887, 0, {}, false, true, 0, "", ""},  // no wait, no status
      {0, 0, {903}, false, true, 0, "", ""},
      {0, 0, {975}, false, true, 0, "", ""},
      {0, 0, {4391887}, false, true, 0, "", ""},  // 975 in its low 16 bits
      {0, 0, {0x10000}, true, true, 0, "", ""},   // 0 in its low 16 bits
      {5, 0, {0}, true, true, 0, "", ""},         // a refused start goes on to the wait
      {0, 65539, {65539}, false, false, 3, "POSS_BarcodeRead [D_9]", kOpisCzasu},
      {0, 0, {0x10005}, false, false, 5, "POSS_BarcodeRead [D_8]", "Inny błąd"},
      {0, 0, {904}, false, false, 904, "POSS_BarcodeRead [D_8]", "Inny błąd"},
  };
  // The error file is not begun anew between cases, so the expected text grows with each reported
  // one and is compared once at the end.
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    fake::Reset();
    fake::Returns("POSS_BarcodeRead", {c.start});
    fake::Returns("POS_WaitForRequestCompleted", {c.wait});
    for (uint32_t s : c.statuses) fake::Returns("POS_GetRequestStatus", {s});
    fake::QueueBarcodeRead({77, "590"});
    // Puts "old" into the record, so that a read without a result must be seen to empty the list
    // and not to leave it.
    ASSERT_TRUE(kody_.KodRozloz(0, R"("1","old","")"));
    bool bez_bledu = false;
    EXPECT_EQ(kody_.KodyZKasy(77, bez_bledu), c.result);
    EXPECT_EQ(bez_bledu, c.bez_bledu);
    EXPECT_EQ(kody_.Kody(), c.result ? "590" : "");
    if (c.start == 4391887) {
      EXPECT_EQ(fake::CallNames(), V{"POSS_BarcodeRead"});
    }
    // The details name the item asked for and no line number, as this read does not come from a
    // line of a file.
    if (c.code != 0) expected += Block({}, c.code, c.tag, c.opis, {"PLU: 77"});
  }
  EXPECT_EQ(SavedErrorFile(), expected);
}

}  // namespace
}  // namespace varkel
