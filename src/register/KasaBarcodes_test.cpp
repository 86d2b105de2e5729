// Commands 11 to 15 on the register object, through the test double of the
// device libraries.
#include <gtest/gtest.h>

#include "fakedevice/FakeDevice.h"
#include "register/Kasa.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

constexpr char kOpisCzasu[] = "Przekroczony czas oczekiwania na odpowiedź kasy";
// The line the TKasa constructor adds for the type "neo"; the expected report blocks below carry
// it.
const V kTrace = {"Kasa: Neo"};

// Each value joins the end of one queue, so a test can script the goods walk first and the item
// requests after it. Once the queue is empty the double answers 0, which is why tests of plain
// success queue nothing.
void QueueStatuses(const std::vector<uint32_t>& statuses) {
  for (uint32_t s : statuses) fake::Returns("POS_GetRequestStatus", {s});
}

// The register's goods list as the price-list walk reads it: the context
// request, one read per item (status, fetch, status again), then the end.
void QueueGoods(const std::vector<uint16_t>& plus) {
  // For {5, 1, 300} the queue becomes 0 for the context, three pairs of 0, then 975 for the end:
  // eight statuses. A wrong count here would shift every status a test queues afterwards.
  std::vector<uint32_t> statuses = {0};
  for (uint16_t plu : plus) {
    fake::PluAnswer answer;
    answer.plu = plu;
    answer.name = "Towar";
    fake::QueuePluRead(answer);
    statuses.insert(statuses.end(), {0, 0});
  }
  statuses.push_back(975);
  QueueStatuses(statuses);
}

class KasaKodyTest : public testkit::ErrorFileTest {
 protected:
  // The base class comes first because the TKasa constructor writes its trace line to the current
  // TError. The object keeps the path of kody.txt, but the file itself is made by each test that
  // needs one.
  void SetUp() override {
    ErrorFileTest::SetUp();
    fake::Reset();
    kasa_ = std::make_unique<TKasa>(fake::DeviceHandle(), "neo", Path("kody.txt"), WaitTime(5000));
  }
  void TearDown() override {
    // The register object goes before the base fixture, in the reverse order of SetUp.
    kasa_.reset();
    ErrorFileTest::TearDown();
  }
  // The calls of one library function, as the test double logs them.
  static V CallsOf(const std::string& name) {
    V out;
    for (const auto& call : fake::Calls()) {
      if (call.name == name) out.push_back(call.ToString());
    }
    return out;
  }

  std::unique_ptr<TKasa> kasa_;
};

// ---------------------------------------------------------------- 12, 13

TEST_F(KasaKodyTest, UploadsEveryLineInFileOrder) {
  WriteFile("kody.txt", "\"12\",\"5901234;5907777\",\"\"\r\n\"7\",\"590\",\"K\"\n\"8\",\"\",\"\"");
  fake::QueueBarcodeRead({7, "590\n591"});
  EXPECT_TRUE(kasa_->aktualizuj_kody());
  EXPECT_EQ(fake::CallLog(), (V{
                                 "POSS_BarcodeIns(dev,req=0,12,5901234\n5907777,0)",
                                 "POS_WaitForRequestCompleted(r1,5000)",
                                 "POS_GetRequestStatus(r1)",
                                 "POSS_BarcodeRead(dev,req=0,7,1)",
                                 "POS_WaitForRequestCompleted(r2,5000)",
                                 "POS_GetRequestStatus(r2)",
                                 "POSG_BarcodeRead(r2,7)",
                                 "POSS_BarcodeDel(dev,req=0,590,1)",
                                 "POS_WaitForRequestCompleted(r3,5000)",
                                 "POS_GetRequestStatus(r3)",
                                 "POSS_BarcodeIns(dev,req=0,8,,0)",
                                 "POS_WaitForRequestCompleted(r4,5000)",
                                 "POS_GetRequestStatus(r4)",
                             }));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaKodyTest, AnEmptyFileSendsNothing) {
  // An empty file gives an empty list, so the upload loop has nothing to do and the command
  // succeeds.
  WriteFile("kody.txt", "");
  EXPECT_TRUE(kasa_->aktualizuj_kody());
  EXPECT_TRUE(fake::Calls().empty());
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaKodyTest, AMissingFileStartsNoUpload) {
  // JestPlik reports the missing file before the list is loaded, so the command returns false
  // without touching the device.
  EXPECT_FALSE(kasa_->aktualizuj_kody());
  EXPECT_TRUE(fake::Calls().empty());
  EXPECT_EQ(SavedErrorFile(),
            Block(kTrace, 9000006, "Plik2ListaKodow [K_16]", "Brak pliku wejsciowego", {"Plik: " + Path("kody.txt")}));
}

// The upload stops at the first line that fails, whatever failed; the lines
// before it stay applied.
TEST_F(KasaKodyTest, TheUploadStopsAtTheFirstFailingLine) {
  const std::string first = "\"1\",\"a\",\"\"\n";
  const std::string after = "\"3\",\"c\",\"\"\n";
  struct Case {
    std::string second;
    std::vector<uint32_t> statuses;
    std::string expected;
  } cases[] = {
      {"\"2\",\"b\"\n",
       {},
       Block(kTrace, 9000005, "KodRozloz [D_1]", "Błąd odczytu danych wejsciowych z pliku",
             {"Linia: 2, brak znaków końca pola kodów kreskowych (\",\")"})},
      {"\"70000\",\"b\",\"\"\n",
       {},
       Block(kTrace, 9000005, "KodRozloz [D_1]", "Błąd odczytu danych wejsciowych z pliku",
             {"Linia: 2, pole nr 1 (numer PLU) poza zakresem 0..65535"})},
      {"\"2\",\"b\",\"\"\n",
       {0, 3, 3},
       Block(kTrace, 3, "POSS_BarcodeIns [D_5]", kOpisCzasu, {", Nr linii: 2, PLU: 2"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    fake::Reset();
    NewRun();
    // NewRun starts a fresh report while kasa_ stays the same object, so its constructor does not
    // run again and the trace line is added by hand.
    blad_->addline("Kasa: Neo");
    QueueStatuses(c.statuses);
    WriteFile("kody.txt", first + c.second + after);
    EXPECT_FALSE(kasa_->aktualizuj_kody());
    const V sent = CallsOf("POSS_BarcodeIns");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "POSS_BarcodeIns(dev,req=0,1,a,0)");
    EXPECT_EQ(sent.back().find("POSS_BarcodeIns(dev,req=0,3,"), std::string::npos);
    EXPECT_EQ(SavedErrorFile(), c.expected);
  }
}

// ---------------------------------------------------------------- 14

TEST_F(KasaKodyTest, DeletesOneItemsBarcodes) {
  EXPECT_TRUE(kasa_->del_kody_towaru("17"));
  // One deletion is one request: start it, wait up to the time-out given to the object, then read
  // its status.
  EXPECT_EQ(fake::CallLog(), (V{"POSS_BarcodeDelAllForPLU(dev,req=0,17,1)", "POS_WaitForRequestCompleted(r1,5000)",
                                "POS_GetRequestStatus(r1)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaKodyTest, FailedDeletionsOfOneItem) {
  // A deletion can fail at three points, each with its own tag: the start is refused (K_21), the
  // wait fails (K_20), or the status after a good wait is not zero (K_19). The codes are reported
  // whole: 65539 stays 65539 and is not cut to its low 16 bits, which would be 3.
  struct Case {
    uint32_t start, wait;
    std::vector<uint32_t> statuses;
    long code;
    const char* tag;
    const char* opis;
  } cases[] = {
      {1, 0, {70021}, 70021, "POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_21]", "Inny błąd"},
      {0, 65539, {65539}, 65539, "POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_20]", kOpisCzasu},
      {0, 0, {70019, 70019}, 70019, "POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_19]", "Inny błąd"},
  };
  // The cases share one run, so the error file gathers their blocks in order and is compared once,
  // after the loop.
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    fake::Reset();
    fake::Returns("POSS_BarcodeDelAllForPLU", {c.start});
    // A refused start leaves the request variable as it was: null.
    fake::StartLeavesRequestNull("POSS_BarcodeDelAllForPLU", c.start != 0);
    fake::Returns("POS_WaitForRequestCompleted", {c.wait});
    QueueStatuses(c.statuses);
    // The text is hexadecimal for 17: the request carries 17, while the report repeats the
    // argument as it was given.
    EXPECT_FALSE(kasa_->del_kody_towaru("0x11"));
    // After a refused start there is no wait; the status is asked of the null request.
    if (c.start != 0) {
      EXPECT_EQ(fake::CallLog(), (V{"POSS_BarcodeDelAllForPLU(dev,req=0,17,1)", "POS_GetRequestStatus(0)"}));
    }
    expected += Block(kTrace, c.code, c.tag, c.opis, {", Nr linii: 1, PLU: 0x11"});
  }
  EXPECT_EQ(SavedErrorFile(), expected);
}

// A text that is no number ends the run before any request; a number goes
// to the register whole, never cut to another item's number.
TEST_F(KasaKodyTest, AnArgumentThatIsNoNumberSendsNothing) {
  // The number is converted before any request is made, so the exception leaves the device
  // untouched. A trailing space is enough to make the text no number.
  for (const char* arg : {"abc", "", "17 "}) {
    EXPECT_THROW(kasa_->del_kody_towaru(arg), EConvertError) << arg;
  }
  EXPECT_TRUE(fake::Calls().empty());
  // 65536 must not turn into 0, nor -1 into 65535: as a 32-bit number -1 goes out as 4294967295.
  for (const char* arg : {"65535", "65536", "-1"}) EXPECT_TRUE(kasa_->del_kody_towaru(arg));
  EXPECT_EQ(CallsOf("POSS_BarcodeDelAllForPLU"),
            (V{"POSS_BarcodeDelAllForPLU(dev,req=0,65535,1)", "POSS_BarcodeDelAllForPLU(dev,req=0,65536,1)",
               "POSS_BarcodeDelAllForPLU(dev,req=0,4294967295,1)"}));
}

// ---------------------------------------------------------------- 15

TEST_F(KasaKodyTest, DeletesTheBarcodesOfEveryItemInListOrder) {
  // The numbers are out of order on purpose: deletion follows the list as the register gave it,
  // without sorting.
  QueueGoods({5, 1, 300});
  EXPECT_TRUE(kasa_->del_kody_towarow());
  EXPECT_EQ(CallsOf("POSS_BarcodeDelAllForPLU"),
            (V{"POSS_BarcodeDelAllForPLU(dev,req=0,5,1)", "POSS_BarcodeDelAllForPLU(dev,req=0,1,1)",
               "POSS_BarcodeDelAllForPLU(dev,req=0,300,1)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaKodyTest, BulkDeletionOfNoItemsSendsNoDeletion) {
  // The context opens and the first read already meets the end, so the list is empty and there is
  // nothing to delete, which counts as success.
  QueueGoods({});
  EXPECT_TRUE(kasa_->del_kody_towarow());
  EXPECT_TRUE(CallsOf("POSS_BarcodeDelAllForPLU").empty());
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaKodyTest, BulkDeletionStopsAtTheFirstFailure) {
  QueueGoods({5, 1, 300, 8});
  // These follow the statuses of the goods walk: items 5 and 1 are deleted, item 300 is refused,
  // and item 8 is never tried. The report's line number is the item's place in the list, counted
  // from one.
  QueueStatuses({0, 0, 70019, 70019});
  EXPECT_FALSE(kasa_->del_kody_towarow());
  EXPECT_EQ(CallsOf("POSS_BarcodeDelAllForPLU").size(), 3u);
  EXPECT_EQ(SavedErrorFile(), Block(kTrace, 70019, "POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_19]",
                                    "Inny błąd", {", Nr linii: 3, PLU: 300"}));
}

TEST_F(KasaKodyTest, BulkDeletionWithoutTheGoodsListDeletesNothing) {
  // The very first wait, the one for the price-list context, fails. Its status 65539 is reported
  // by its low 16 bits, 3, and the false result ends the command before the deletion loop.
  fake::Returns("POS_WaitForRequestCompleted", {65539});
  QueueStatuses({65539});
  EXPECT_FALSE(kasa_->del_kody_towarow());
  EXPECT_TRUE(CallsOf("POSS_BarcodeDelAllForPLU").empty());
  EXPECT_EQ(SavedErrorFile(), Block(kTrace, 3, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_12]", kOpisCzasu));
}

// ---------------------------------------------------------------- 11

TEST_F(KasaKodyTest, ReadOutWritesOneLinePerItemWithBarcodes) {
  WriteFile("kody.txt", "old");
  QueueGoods({1, 2, 3});
  // Per item: its context, then its barcode read.
  QueueStatuses({0, 975, 0, 0, 0, 903});
  fake::QueueBarcodeRead({2, "5901234\n\n5907777"});
  kasa_->OdczytajKody();
  // Every line feed between codes becomes a semicolon, so the empty code in the middle stays
  // visible as two in a row.
  EXPECT_EQ(ReadFile("kody.txt"), "\"2\",\"5901234;;5907777\"\r\n");
  // The first context, with 0,0, belongs to the price-list walk; the three with 2,2 are opened one
  // per item.
  EXPECT_EQ(CallsOf("POSS_CntxPLUInit"),
            (V{"POSS_CntxPLUInit(dev,req=0,0,0,49)", "POSS_CntxPLUInit(dev,req=0,2,2,49)",
               "POSS_CntxPLUInit(dev,req=0,2,2,49)", "POSS_CntxPLUInit(dev,req=0,2,2,49)"}));
  EXPECT_EQ(CallsOf("POSS_BarcodeRead"), (V{"POSS_BarcodeRead(dev,req=0,1,1)", "POSS_BarcodeRead(dev,req=0,2,1)",
                                            "POSS_BarcodeRead(dev,req=0,3,1)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaKodyTest, ReadOutWithoutBarcodesLeavesNoFile) {
  WriteFile("kody.txt", "old");
  QueueGoods({1, 2});
  QueueStatuses({0, 975, 0, 903});
  kasa_->OdczytajKody();
  // The old file is deleted before the reading starts, and saving an empty list writes nothing, so
  // no file is left although the command succeeded.
  EXPECT_FALSE(Exists("kody.txt"));
  EXPECT_EQ(SavedErrorFile(), "");
}

// Any failure on the way discards what was gathered: no file, not even the
// lines read before it.
TEST_F(KasaKodyTest, AFailedReadOutLeavesNoFile) {
  // Item 1 is read well in every case and item 2 fails: at the wait for its context, at the status
  // of its context, at the status of its barcode read, or at the wait for that read. The scripted
  // 0x10003 is 65539, reported as 3.
  struct Case {
    std::vector<uint32_t> waits;  // after the goods list
    std::vector<uint32_t> statuses;
    std::string expected;
  } cases[] = {
      {{0, 0, 65539},
       {0, 0, 0x10003},
       Block(kTrace, 3, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_18]", kOpisCzasu)},
      {{},
       {0, 0, 0x10003, 0x10003},
       Block(kTrace, 3, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_17]", kOpisCzasu)},
      {{}, {0, 0, 0, 0x10005}, Block(kTrace, 5, "POSS_BarcodeRead [D_8]", "Inny błąd", {"PLU: 2"})},
      {{0, 0, 0, 65539}, {0, 0, 0, 65539}, Block(kTrace, 3, "POSS_BarcodeRead [D_9]", kOpisCzasu, {"PLU: 2"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    fake::Reset();
    NewRun();
    blad_->addline("Kasa: Neo");
    WriteFile("kody.txt", "old");
    QueueGoods({1, 2, 3});
    // The goods walk waits four times (context, three items, end).
    fake::Returns("POS_WaitForRequestCompleted", {0, 0, 0, 0, 0});
    // These come after the zeros of the goods walk. With {0, 0, 65539} item 1 passes both its
    // waits and item 2 fails on its context.
    for (uint32_t w : c.waits) fake::Returns("POS_WaitForRequestCompleted", {w});
    QueueStatuses(c.statuses);
    // Item 1 does have a code, so one line is already gathered when item 2 fails; the missing file
    // shows that it was dropped.
    fake::QueueBarcodeRead({1, "590"});
    kasa_->OdczytajKody();
    EXPECT_FALSE(Exists("kody.txt"));
    // Item 3 is never reached, so at most items 1 and 2 are asked for their barcodes.
    EXPECT_TRUE(CallsOf("POSS_BarcodeRead").size() <= 2u);
    EXPECT_EQ(SavedErrorFile(), c.expected);
  }
}

TEST_F(KasaKodyTest, ReadOutWithoutTheGoodsListReadsNoBarcodes) {
  WriteFile("kody.txt", "old");
  QueueStatuses({0x10005, 0x10005});
  kasa_->OdczytajKody();
  // The old file goes before the context is opened, so it is lost even when the register gives
  // nothing.
  EXPECT_FALSE(Exists("kody.txt"));
  EXPECT_TRUE(CallsOf("POSS_BarcodeRead").empty());
  EXPECT_EQ(SavedErrorFile(), Block(kTrace, 5, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_11]", "Inny błąd"));
}

}  // namespace
}  // namespace varkel
