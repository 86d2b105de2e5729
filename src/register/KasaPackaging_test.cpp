/*
 * Drives the packaging upload and the sales read-out of TKasa against a scripted double of the
 * register library. A test writes the exchange file, queues the results the double is to give,
 * runs one command, and then compares the logged calls, the exchange file and the saved error
 * file. Queued results are used up in call order, so a script has to match the sequence of status
 * reads inside the code under test. The fixture rebuilds the error object, the double and the
 * register object together, which lets table-driven tests start every case from the same state.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fakedevice/FakeDevice.h"
#include "register/Kasa.h"
#include "support/WorkDir.h"
#include "tools/Exceptions.h"

namespace varkel {
namespace {

using testkit::Block;

constexpr uint32_t kWide = 70001;  // a status above 16 bits
// This is 65536 + 3, so it also lies above 16 bits and would show up as 3 if it were cut.
constexpr uint32_t kTimedOut = 65539;
constexpr char kInnyBlad[] = "Inny błąd";
const std::vector<std::string> kTrace = {"Kasa: Neo"};

// A packaging line inserting item `numer`.
std::string Insert(const std::string& numer) {
  // Field 7 holds the price kind, which the parser insists on, and the empty last field makes this
  // an insert; Delete puts K there instead.
  return "\"" + numer + "\",\"Skrzynka\",\"590\",\"1.00\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"";
}
std::string Delete(const std::string& numer) {
  return "\"" + numer + "\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"K\"";
}

// The start calls only, with their arguments.
std::vector<std::string> Starts() {
  std::vector<std::string> starts;
  for (const std::string& call : fake::CallLog()) {
    // Searching backwards from position 0 can match only at the start of the string, so this is a
    // prefix test. The wait and status calls begin with POS_ and drop out.
    if (call.rfind("POSS_", 0) == 0) starts.push_back(call);
  }
  return starts;
}

// The call the double logs for a line made by Insert with the same number; the two have to be
// changed together.
std::string InsertCall(const std::string& numer) {
  return "POSS_PackIns(dev,req=0," + numer + ",Skrzynka,590,1.00,0,1,1,1,0)";
}

class KasaPackagingTest : public testkit::ErrorFileTest {
 protected:
  void SetUp() override {
    ErrorFileTest::SetUp();
    NewRun();
  }

  // A fresh run in the same directory: error file, test double and register
  // object start anew.
  void NewRun() {
    // Both old objects go before new ones are made. Assigning the result of make_unique directly
    // would construct the new TError while the old one still existed.
    kasa_.reset();
    blad_.reset();
    blad_ = std::make_unique<TError>("ERROR.PSN");
    blad_->SetClock(testkit::FixedTime);
    fake::Reset();
    kasa_ = std::make_unique<TKasa>(fake::DeviceHandle(), "neo", Path("opak.txt"), WaitTime(5000));
  }

  // As a member of the derived fixture it is destroyed before the inherited blad_, the same order
  // that NewRun uses.
  std::unique_ptr<TKasa> kasa_;
};

TEST_F(KasaPackagingTest, UploadAppliesEveryLineInFileOrder) {
  WriteFile("opak.txt", Insert("1") + "\r\n" + Delete("2") + "\r\n" + Insert("3") + "\r\n");
  EXPECT_TRUE(kasa_->aktualizuj_opakowania());
  // The delete line costs two starts, a read of item 2 and then the delete itself, so three lines
  // give four calls.
  EXPECT_EQ(Starts(), (std::vector<std::string>{InsertCall("1"), "POSS_PackRead(dev,req=0,2,49)",
                                                "POSS_PackDel(dev,req=0,2,1,1,0)", InsertCall("3")}));
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaPackagingTest, EmptyFileSendsNothing) {
  WriteFile("opak.txt", "");
  EXPECT_TRUE(kasa_->aktualizuj_opakowania());
  // An empty file loads as an empty list, which is success with nothing to send, unlike the
  // missing file in the next test.
  EXPECT_TRUE(fake::Calls().empty());
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaPackagingTest, MissingFileIsReportedAndNothingSent) {
  EXPECT_FALSE(kasa_->aktualizuj_opakowania());
  EXPECT_TRUE(fake::Calls().empty());
  EXPECT_EQ(SavedErrorFile(),
            Block(kTrace, 9000006, "Plik2ListaPLU [K_13]", "Brak pliku wejsciowego", {"Plik: " + Path("opak.txt")}));
}

// Line 2 of four fails; line 1 stays applied and lines 3 and 4 are never
// looked at.
TEST_F(KasaPackagingTest, UploadStopsAtTheFirstRefusedLine) {
  struct Case {
    const char* name;
    std::string line2;
    std::function<void()> script;
    std::vector<std::string> starts;
    std::string error_file;
  };
  const char* opis = "Błąd odczytu danych wejsciowych z pliku";
  const Case cases[] = {
      {"field 7 missing",
       "\"2\",\"a\",\"b\",\"1\",\"\",\"\",\"\"",
       [] {},
       {InsertCall("1")},
       Block(kTrace, 9000005, "PLURozloz [O_1]", opis, {"Linia: 2, brak okreslenia rodzaju ceny: zanknięta/otwarta"})},
      {"number above 16 bits",
       Insert("65538"),
       [] {},
       {InsertCall("1")},
       Block(kTrace, 9000005, "PLURozloz [O_1]", opis,
             {"Linia: 2, pole nr 1 (numer opakowania) poza zakresem 0..65535"})},
      {"register refuses",
       Insert("2"),
       [] {
         fake::Returns("POS_GetRequestStatus", {0, kWide, kWide});
       },
       {InsertCall("1"), InsertCall("2")},
       Block(kTrace, kWide, "POSS_PackIns,POS_WaitForRequestCompleted [O_2]", kInnyBlad,
             {", Nr linii: 2, Opakowanie nr: 2"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This has to come before the script, because resetting the double afterwards would discard
    // the queued results.
    NewRun();
    c.script();
    WriteFile("opak.txt", Insert("1") + "\n" + c.line2 + "\n" + Insert("3") + "\n" + "broken line");
    EXPECT_FALSE(kasa_->aktualizuj_opakowania());
    EXPECT_EQ(Starts(), c.starts);
    EXPECT_EQ(SavedErrorFile(), c.error_file);
  }
}

TEST_F(KasaPackagingTest, NumberThatIsNoNumberEndsTheRunAfterTheLinesBefore) {
  WriteFile("opak.txt", Insert("1") + "\n" + Insert("000") + "\n" + Insert("3"));
  EXPECT_THROW(kasa_->aktualizuj_opakowania(), EConvertError);
  EXPECT_EQ(Starts(), std::vector<std::string>{InsertCall("1")});
}

TEST_F(KasaPackagingTest, ReadOutReplacesTheFileWithOneSalesLinePerRecord) {
  WriteFile("opak.txt", "old\r\n");
  fake::QueuePackStatRead({3, "10", "2", "5.00", "1.00", ""});
  // 65535 is the highest number that 16 bits can hold, so the record checks the upper end of the
  // range.
  fake::QueuePackStatRead({65535, "1.5", "0", "0.75", "0.00", ""});
  // context, two records (status and the status after the fetch), the end
  fake::Returns("POS_GetRequestStatus", {0, 0, 0, 0, 0, 975});
  kasa_->OdczytajSprzedazOpakowan();
  EXPECT_EQ(fake::CallLog()[0], "POSS_CntxPackInit(dev,req=0,2,2,49)");
  // The saved line has its own field order: for item 3 the values 10, 2, 5.00 and 1.00 land in
  // fields 5, 8, 6 and 9.
  EXPECT_EQ(ReadFile("opak.txt"),
            "\"3\",\"\",\"\",\"0\",\"10\",\"5.00\",\"0\",\"2\",\"1.00\",\"\",\"\"\r\n"
            "\"65535\",\"\",\"\",\"0\",\"1.5\",\"0.75\",\"0\",\"0\",\"0.00\",\"\",\"\"\r\n");
  EXPECT_EQ(SavedErrorFile(), "");
}

TEST_F(KasaPackagingTest, EmptyRegisterLeavesNoFile) {
  WriteFile("opak.txt", "old\r\n");
  // The 0 opens the context and 4391887 ends the walk before any record. It equals 67 * 65536 +
  // 975, so its low 16 bits match the 975 that ends the walk above.
  fake::Returns("POS_GetRequestStatus", {0, 4391887});
  kasa_->OdczytajSprzedazOpakowan();
  EXPECT_FALSE(Exists("opak.txt"));
  EXPECT_EQ(SavedErrorFile(), "");
}

// A failed read-out deletes the old file and writes no new one, even when
// records came before the failure.
TEST_F(KasaPackagingTest, FailedReadOutLeavesNoFile) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string error_file;
  };
  const Case cases[] = {
      {"context timed out",
       [] {
         // The wait result only shows that the step failed. The reported code is the status read
         // afterwards, 4391888 and not 65539.
         fake::Returns("POS_WaitForRequestCompleted", {kTimedOut});
         fake::Returns("POS_GetRequestStatus", {4391888});
       },
       Block(kTrace, 4391888, "POSS_CntxPackInit,POS_WaitForRequestCompleted [K_15]", kInnyBlad)},
      // The code is the status read once more after the check.
      {"context refused",
       [] {
         fake::Returns("POS_GetRequestStatus", {kWide, kWide + 1});
       },
       Block(kTrace, kWide + 1, "POSS_CntxPackInit,POS_WaitForRequestCompleted [K_14]", kInnyBlad)},
      {"second record fails",
       [] {
         fake::QueuePackStatRead({3, "10", "2", "5.00", "1.00", ""});
         // One 0 opens the context and two more carry the first record through; the second record
         // then fails, and its status is read again for the report. The record already gathered
         // must not reach the file.
         fake::Returns("POS_GetRequestStatus", {0, 0, 0, kWide, kWide});
       },
       Block(kTrace, kWide, "POSS_PackStatRead [O_12]", kInnyBlad)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewRun();
    WriteFile("opak.txt", "old\r\n");
    c.script();
    kasa_->OdczytajSprzedazOpakowan();
    EXPECT_FALSE(Exists("opak.txt"));
    EXPECT_EQ(SavedErrorFile(), c.error_file);
  }
}

// The packaging numbers are 16-bit too: a walk that gives one twice never
// ends by itself.
TEST_F(KasaPackagingTest, AWalkThatRepeatsANumberStopsWithAnError) {
  WriteFile("opak.txt", "old\r\n");
  // Numbers 3 and 4 pass the bound and the second 3 is refused.
  for (uint16_t n : {3, 4, 3}) {
    fake::QueuePackStatRead({n, "1", "0", "1.00", "0.00", ""});
    fake::Returns("POSS_PackStatRead", {0});
  }
  // If the repeat went unnoticed, this fourth result would end the walk without an error and the
  // checks below would fail, so the test cannot hang.
  fake::Returns("POSS_PackStatRead", {4391887});
  kasa_->OdczytajSprzedazOpakowan();
  EXPECT_FALSE(Exists("opak.txt"));
  EXPECT_EQ(SavedErrorFile(), Block(kTrace, 9000009, "SprzedazOpakowan2Lista [K_26]", kInnyBlad,
                                    {"Odczyt przerwany: powtórzony numer rekordu 3"}));
}

}  // namespace
}  // namespace varkel
