/*
 * Tests the goods upload, the price list and the sales read-out on a TKasa object driven through
 * the test double of the device library. Each test scripts the double's answers, runs one command,
 * then compares the requests sent, the exchange file and the saved error report. Answers are used
 * up in the order they were queued, so a script must match the sequence of calls the command
 * makes. Restart clears the script, so it has to come before the answers are queued.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fakedevice/FakeDevice.h"
#include "register/Kasa.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

constexpr char kKasa[] = "Kasa: Neo";
constexpr char kInnyBlad[] = "Inny błąd";

// The register requests started, in order, without the waits and statuses.
V Requests() {
  // Only names that begin with POSS_ pass, so the POSG_ fetches are left out along with the POS_
  // waits and statuses.
  V out;
  for (const std::string& call : fake::CallLog()) {
    if (call.rfind("POSS_", 0) == 0) out.push_back(call);
  }
  return out;
}

// The request expected for Line(plu): name and price come from the line, and the other arguments
// are what its empty fields lead to.
std::string Write(int plu) {
  return "POSS_PLUIns(dev,req=0," + std::to_string(plu) + ",n,,1,0,0,0,0,0,0,3,0,0,0,1,1,0)";
}

// A goods line for Write(plu).
std::string Line(int plu) {
  return "\"" + std::to_string(plu) + "\",\"n\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"";
}

// Fields not set here keep the double's defaults, which appear as empty or "0" fields in the
// expected files.
fake::PluAnswer Answer(uint16_t plu, std::string name, std::string price) {
  fake::PluAnswer a;
  a.plu = plu;
  a.name = std::move(name);
  a.price = std::move(price);
  return a;
}

class KasaGoodsTest : public testkit::ErrorFileTest {
 protected:
  void SetUp() override {
    ErrorFileTest::SetUp();
    Restart();
  }
  // A fresh run: error file, test double and register object.
  void Restart(const std::string& plik = "towary.txt") {
    // The new run must exist before the object, because the constructor writes "Kasa: Neo" to the
    // current report. The path is relative, so reports show it without a directory.
    kasa_.reset();
    NewRun();
    fake::Reset();
    kasa_ = std::make_unique<TKasa>(fake::DeviceHandle(), "neo", plik, WaitTime(5000));
  }
  std::unique_ptr<TKasa> kasa_;
};

// The K is put just before the closing quote of the last field, which turns the third line into a
// deletion. The numbers 3, 1, 2 show that lines go out in file order, unsorted.
TEST_F(KasaGoodsTest, UploadAppliesEveryLineInFileOrder) {
  // The deletion's PLU is not held (the register's status 1011): nothing
  // more is sent for it.
  WriteFile("towary.txt", Line(3) + "\r\n" + Line(1) + "\r\n" + Line(2).replace(Line(2).size() - 1, 0, "K") + "\r\n");
  // One status for each of the two writes, then 1011 for the read that looks for item 2.
  fake::Returns("POS_GetRequestStatus", {0, 0, 1011});
  EXPECT_TRUE(kasa_->aktualizuj_baze());
  EXPECT_EQ(Requests(), (V{Write(3), Write(1), "POSS_PLURead(dev,req=0,2,1,49)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaGoodsTest, EmptyOrMissingFile) {
  // No lines means no requests, and the upload still succeeds.
  WriteFile("towary.txt", "");
  EXPECT_TRUE(kasa_->aktualizuj_baze());
  EXPECT_TRUE(fake::Calls().empty());
  EXPECT_EQ(SavedErrorFile(), "");

  // A name that does not exist, an empty path and a directory all fail the regular-file check.
  // They give the same report, which shows the path as it was given.
  for (const char* plik : {"brak.txt", "", "."}) {
    Restart(plik);
    EXPECT_FALSE(kasa_->aktualizuj_baze());
    EXPECT_TRUE(fake::Calls().empty());
    EXPECT_EQ(SavedErrorFile(), Block({kKasa}, 9000006, "Plik2ListaPLU [K_13]", "Brak pliku wejsciowego",
                                      {std::string("Plik: ") + plik}));
  }
}

TEST_F(KasaGoodsTest, UploadStopsAtTheFirstFailingLine) {
  const std::string rest = "\r\nnot a line\r\n" + Line(5) + "\r\n";  // never parsed, never sent
  const char* kDane = "Błąd odczytu danych wejsciowych z pliku";
  const struct {
    std::string name, file;
    std::function<void()> script;
    V requests;
    std::string block;
  } cases[] = {
      {"the register refuses line 3",
       Line(1) + "\r\n" + Line(2) + "\r\n" + Line(3) + rest,
       [] {
         fake::Returns("POS_GetRequestStatus", {0, 0, 5, 5});
       },
       {Write(1), Write(2), Write(3)},
       Block({kKasa}, 5, "POSS_PLUIns [L_2]", kInnyBlad, {", Nr linii: 3, PLU: 3"})},
      {"line 1 lacks a field",
       "\"1\",\"a\"" + rest,
       [] {},
       {},
       Block({kKasa}, 9000005, "PLURozloz [L_1]", kDane, {"Linia: 1, brak nazwy towaru"})},
      {"a blank line",
       Line(1) + "\n\n" + Line(2) + rest,
       [] {},
       {Write(1)},
       Block({kKasa}, 9000005, "PLURozloz [L_1]", kDane, {"Linia: 2, brak numeru PLU"})},
      {"a PLU number past 65535",
       Line(1) + "\r" + Line(65536) + rest,
       [] {},
       {Write(1)},
       Block({kKasa}, 9000005, "PLURozloz [L_1]", kDane, {"Linia: 2, pole nr 1 (numer PLU) poza zakresem 0..65535"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    WriteFile("towary.txt", c.file);
    // The script runs after Restart, which would otherwise wipe it.
    c.script();
    EXPECT_FALSE(kasa_->aktualizuj_baze());
    EXPECT_EQ(Requests(), c.requests);
    EXPECT_EQ(SavedErrorFile(), c.block);
  }
}

TEST_F(KasaGoodsTest, ANumberThatIsNoNumberEndsTheRun) {
  WriteFile("towary.txt", Line(1) + "\r\n\"x\"" + Line(2).substr(2));
  EXPECT_THROW(kasa_->aktualizuj_baze(), EConvertError);
  EXPECT_EQ(Requests(), V{Write(1)});
}

TEST_F(KasaGoodsTest, PriceListIsWrittenInRegisterOrder) {
  WriteFile("towary.txt", "old contents");
  // Names come from the register in Windows-1250 and go to the file in
  // code page 852 (0xB3 ł -> 0x88, 0xB9 ą -> 0xA5).
  fake::QueuePluRead(Answer(30, "Mas\xB3o", "7,99"));
  fake::QueuePluRead(Answer(2, "", "0,10"));
  fake::QueuePluRead(Answer(65535, "W\xB9s", "100"));
  // Three reads start well, and the fourth start returns the end of the list, so no further status
  // is needed for it.
  fake::Returns("POSS_PLURead", {0, 0, 0, 4391887});
  kasa_->OdczytajCennik();
  EXPECT_EQ(ReadFile("towary.txt"),
            "\"30\",\"Mas\x88o\",\"\",\"7,99\",\"\",\"\",\"0\",\"0\",\"0\",\"0\",\"0\"\r\n"
            "\"2\",\"\",\"\",\"0,10\",\"\",\"\",\"0\",\"0\",\"0\",\"0\",\"0\"\r\n"
            "\"65535\",\"W\xA5s\",\"\",\"100\",\"\",\"\",\"0\",\"0\",\"0\",\"0\",\"0\"\r\n");
  const V log = fake::CallLog();
  // Without this check a shorter log would make the slice below run past its end.
  ASSERT_GE(log.size(), 3u);
  // The context has to be opened and confirmed before the first record is read.
  EXPECT_EQ(V(log.begin(), log.begin() + 3), (V{"POSS_CntxPLUInit(dev,req=0,0,0,49)",
                                                "POS_WaitForRequestCompleted(r1,5000)", "POS_GetRequestStatus(r1)"}));
  EXPECT_EQ(Requests().size(), 5u);  // the context and four reads
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaGoodsTest, SalesAreWrittenOneLinePerPLU) {
  fake::PluStatAnswer a;
  a.plu = 7;
  a.value = "9,80";
  a.quantity = "2,000";
  fake::QueuePluStatRead(a);
  // The same answer object is reused, so fields not assigned again carry over from the first
  // record.
  a.plu = 12;
  a.value = "1,00";
  a.quantity = "1";
  fake::QueuePluStatRead(a);
  // Context, two records (status, status after the fetch), then the end.
  fake::Returns("POS_GetRequestStatus", {0, 0, 0, 0, 0, 4391887});
  kasa_->OdczytajSprzedaz();
  // Quantity and value fill the fifth and sixth fields; the name stays empty and the price is "0".
  EXPECT_EQ(ReadFile("towary.txt"),
            "\"7\",\"\",\"\",\"0\",\"2,000\",\"9,80\",\"0\",\"0\",\"0\",\"0\",\"0\"\r\n"
            "\"12\",\"\",\"\",\"0\",\"1\",\"1,00\",\"0\",\"0\",\"0\",\"0\",\"0\"\r\n");
  EXPECT_EQ(Requests(), (V{"POSS_CntxPLUInit(dev,req=0,2,2,49)", "POSS_PLUStatRead(dev,req=0,0,0,49)",
                           "POSS_PLUStatRead(dev,req=0,0,0,49)", "POSS_PLUStatRead(dev,req=0,0,0,49)"}));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaGoodsTest, AnEmptyRegisterLeavesNoFile) {
  for (bool sales : {false, true}) {
    Restart();
    WriteFile("towary.txt", "old contents");
    // The first read already meets the end: the list stays empty, nothing is saved, and the old
    // file was deleted beforehand.
    fake::Returns(sales ? "POSS_PLUStatRead" : "POSS_PLURead", {4391887});
    sales ? kasa_->OdczytajSprzedaz() : kasa_->OdczytajCennik();
    EXPECT_FALSE(Exists("towary.txt")) << sales;
    EXPECT_EQ(SavedErrorFile(), "");
  }
}

TEST_F(KasaGoodsTest, AFailedReadOutLeavesNoFile) {
  // Both read-outs fail in the same ways, but their context errors are reported differently: for
  // status 65539 the price list gives the low 16 bits, 3, and sales gives the whole 65539. The
  // request count shows that the walk stopped at the failure.
  const struct {
    std::string name;
    bool sales;
    std::function<void()> script;
    std::string block;
    size_t requests;
  } cases[] = {
      {"price list, time-out on the context", false,
       [] {
         fake::Returns("POS_WaitForRequestCompleted", {65539});
         fake::Returns("POS_GetRequestStatus", {65539});
       },
       Block({kKasa}, 3, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_12]",
             "Przekroczony czas oczekiwania na odpowiedź kasy"),
       1},
      {"price list, context refused", false,
       [] {
         fake::Returns("POS_GetRequestStatus", {65541, 65541});
       },
       Block({kKasa}, 5, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_11]", kInnyBlad), 1},
      {"sales, time-out on the context", true,
       [] {
         fake::Returns("POS_WaitForRequestCompleted", {65539});
         fake::Returns("POS_GetRequestStatus", {65539});
       },
       Block({kKasa}, 65539, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_10]",
             "Przekroczony czas oczekiwania na odpowiedź kasy"),
       1},
      {"sales, context refused", true,
       [] {
         fake::Returns("POS_GetRequestStatus", {65541, 65541});
       },
       Block({kKasa}, 65541, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_9]", kInnyBlad), 1},
      {"price list, the tenth record fails", false,
       [] {
         for (int i = 0; i < 9; ++i) fake::QueuePluRead(Answer(static_cast<uint16_t>(i + 1), "x", "1"));
         // One 0 for the context and two for each of nine records make nineteen, so 7 falls on the
         // tenth read. That gives eleven requests with the context.
         fake::Returns("POS_GetRequestStatus", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7});
       },
       Block({kKasa}, 7, "POSG_PLURead [l_8]", kInnyBlad, {"PLU: 0"}), 11},
      {"sales, the second record fails", true,
       [] {
         // The context takes one 0, the first record two and the second one; the 8 then comes
         // after the second record's fetch.
         fake::Returns("POS_GetRequestStatus", {0, 0, 0, 0, 8});
       },
       Block({kKasa}, 8, "POSG_PLUStatRead [L_01]", kInnyBlad), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    WriteFile("towary.txt", "old contents");
    c.script();
    c.sales ? kasa_->OdczytajSprzedaz() : kasa_->OdczytajCennik();
    EXPECT_FALSE(Exists("towary.txt"));
    EXPECT_EQ(Requests().size(), c.requests);
    EXPECT_EQ(SavedErrorFile(), c.block);
  }
}

// A register that never sends the end of a walk would keep a read-out
// running with its memory growing. Its numbers are 16-bit, so a repeated
// number, or more records than 65,535, stops the walk with an error; the old
// file is gone and no new one is written.
TEST_F(KasaGoodsTest, AWalkThatDoesNotEndStopsWithAnError) {
  // In {4, 5, 6, 5, 7} the walk stops at the second 5 and never takes 7. The pair {0, 0} shows
  // that 0 counts as a number like any other and is caught when it repeats.
  const struct {
    std::string name;
    bool sales;
    std::vector<uint16_t> numbers;  // the records, then the walk ends
    std::string block;
  } cases[] = {
      {"price list, a number repeats",
       false,
       {4, 5, 6, 5, 7},
       Block({kKasa}, 9000009, "Cennik2Lista [K_24]", kInnyBlad, {"Odczyt przerwany: powtórzony numer rekordu 5"})},
      {"price list, the same number again and again",
       false,
       {0, 0},
       Block({kKasa}, 9000009, "Cennik2Lista [K_24]", kInnyBlad, {"Odczyt przerwany: powtórzony numer rekordu 0"})},
      {"sales, a number repeats",
       true,
       {9, 9},
       Block({kKasa}, 9000009, "SprzedazPLU2Lista [K_25]", kInnyBlad,
             {"Odczyt przerwany: powtórzony numer rekordu 9"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    WriteFile("towary.txt", "old contents");
    for (uint16_t n : c.numbers) {
      c.sales ? fake::QueuePluStatRead({n, "1", "1", "", ""}) : fake::QueuePluRead(Answer(n, "x", "1"));
      // Every record needs its own successful start as well as its answer.
      fake::Returns(c.sales ? "POSS_PLUStatRead" : "POSS_PLURead", {0});
    }
    // With the end queued, a walk that missed the repeat would finish and save a file, and the
    // checks below would fail instead of the test hanging.
    fake::Returns(c.sales ? "POSS_PLUStatRead" : "POSS_PLURead", {4391887});
    c.sales ? kasa_->OdczytajSprzedaz() : kasa_->OdczytajCennik();
    EXPECT_FALSE(Exists("towary.txt"));
    EXPECT_EQ(SavedErrorFile(), c.block);
  }
}

TEST_F(KasaGoodsTest, AWalkStopsAfterMoreRecordsThanTheRegisterCanHold) {
  WriteFile("towary.txt", "old contents");
  // Every number 0..65535 once: the 65,536th record is one too many.
  for (uint32_t n = 0; n <= 65535; ++n) {
    // All 65,536 numbers differ, so the check for repeats cannot fire and only the limit on the
    // count can stop this walk.
    fake::QueuePluStatRead({static_cast<uint16_t>(n), "1", "1", "", ""});
    fake::Returns("POSS_PLUStatRead", {0});
  }
  fake::Returns("POSS_PLUStatRead", {4391887});
  kasa_->OdczytajSprzedaz();
  EXPECT_FALSE(Exists("towary.txt"));
  EXPECT_EQ(SavedErrorFile(),
            Block({kKasa}, 9000009, "SprzedazPLU2Lista [K_25]", kInnyBlad, {"Odczyt przerwany: ponad 65535 rekordów"}));
}

TEST_F(KasaGoodsTest, AnEmptyPathCannotTakeAPriceList) {
  Restart("");
  // One record is needed: an empty list is never saved, so without it the empty path would go
  // unnoticed. The reading succeeds, and the failure to create the file comes out as an exception.
  fake::QueuePluRead(Answer(1, "a", "1"));
  fake::Returns("POSS_PLURead", {0, 4391887});
  EXPECT_THROW(kasa_->OdczytajCennik(), EFCreateError);
}

}  // namespace
}  // namespace varkel
