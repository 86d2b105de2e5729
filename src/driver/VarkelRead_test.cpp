#include "driver/VarkelRead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "driver/Varkel.h"
#include "fakedevice/FakeDevice.h"
#include "support/WorkDir.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

constexpr char kOpisCzasu[] = "Przekroczony czas oczekiwania na odpowiedź kasy";
constexpr char kInnyBlad[] = "Inny błąd";
constexpr char kStorage[] = "Błąd pamięci kasy, żądanie nie zostało wykonane";
const V kTrace = {"Port: 1, szybkosc: 9600", "Kasa: Neo"};

void QueueStatuses(const std::vector<uint32_t>& statuses) {
  for (uint32_t s : statuses) fake::Returns("POS_GetRequestStatus", {s});
}

// Two goods items as the register gives them, a Polish letter (Windows-1250
// "ł") in a name, which the exchange file carries in code page 852.
fake::PluAnswer Item(uint16_t plu) {
  fake::PluAnswer a;
  a.plu = plu;
  a.name = plu == 5 ? "Mas\xB3o" : "Chleb";
  a.barcode = "590" + std::to_string(plu);
  a.price = "7.99";
  a.vat = 2;
  a.group = 3;
  a.fixed_price = 1;
  a.packaging = 4;
  return a;
}

// varkel-read through the device test double, on a serial link.
class VarkelReadTest : public testkit::WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    fake::Reset();
  }
  std::string Run(const V& args) {
    std::string console;
    EXPECT_EQ(RunVarkelRead(args, [&console](std::string_view text) { console += text; }), 0);
    return console;
  }
  // A run on "lista.txt" holding `list`, its output "wynik.txt" holding
  // "old" before; gives the output, empty when there is none.
  std::string Read(const std::string& kind, const std::string& list) {
    WriteFile("lista.txt", list);
    WriteFile("wynik.txt", "old");
    EXPECT_EQ(Run({"neo", "COM", "1", "9600", "5000", kind, "lista.txt", "wynik.txt"}), "");
    return Exists("wynik.txt") ? ReadFile("wynik.txt") : "";
  }
  std::string ErrorFile() { return Exists("ERROR.PSN") ? testkit::WithFixedStamps(ReadFile("ERROR.PSN")) : ""; }
  // The calls after the link's open and before its close.
  static V Requests() {
    static const std::set<std::string> kLink = {"POS_CreateDeviceHandle", "POS_SetDebugLevel", "POS_SetDeviceParam",
                                                "POS_OpenDevice",         "POS_GetError",      "POS_CloseDevice",
                                                "POS_GetErrorString"};
    V out;
    for (const auto& call : fake::Calls()) {
      if (kLink.count(call.name) == 0) out.push_back(call.ToString());
    }
    return out;
  }
};

// What is wrong with the arguments or the list is told before any link is
// opened, so the register is asked nothing.
TEST_F(VarkelReadTest, ArgumentsAndTheListAreCheckedBeforeTheLink) {
  std::filesystem::create_directory(Path("katalog"));
  WriteFile("dobra.txt", "1\n");
  WriteFile("zla.txt", "1\n2\nabc\n");
  const struct {
    V args;
    std::string expected;
  } cases[] = {
      {{"neo", "COM", "1", "9600", "5000", "goods", "dobra.txt"},
       Block({}, 9000002, "VarkelRead [R_1]", "Nieprawidłowa ilość przekazanych parmetrów")},
      {{"neo", "USB", "1", "9600", "5000", "goods", "dobra.txt", "wynik.txt"},
       Block({}, 9000000, "Varkel [P_3]", "Błędnie określony sposób komunikacji z kasą")},
      {{"neo", "COM", "1", "9600", "5000", "Goods", "dobra.txt", "wynik.txt"},
       Block({}, 9000001, "VarkelRead [R_2]", "Nieobsługiwany rozkaz", {"Rodzaj: Goods"})},
      {{"neo", "COM", "1", "9600", "5000", "3", "dobra.txt", "wynik.txt"},
       Block({}, 9000001, "VarkelRead [R_2]", "Nieobsługiwany rozkaz", {"Rodzaj: 3"})},
      {{"neo", "COM", "1", "9600", "5000", "barcodes", "brak.txt", "wynik.txt"},
       Block({}, 9000006, "VarkelRead [R_3]", "Brak pliku wejsciowego", {"Plik: brak.txt"})},
      {{"neo", "COM", "1", "9600", "5000", "goods", "katalog", "wynik.txt"},
       Block({}, 9000006, "VarkelRead [R_3]", "Brak pliku wejsciowego", {"Plik: katalog"})},
      {{"neo", "COM", "1", "9600", "5000", "goods", "zla.txt", "wynik.txt"},
       Block({}, 9000005, "VarkelRead [R_4]", "Błąd odczytu danych wejsciowych z pliku",
             {"Linia: 3, numer PLU nie jest liczbą dziesiętną"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[5] + " " + c.args[6]);
    WriteFile("wynik.txt", "old");
    EXPECT_EQ(Run(c.args), "");
    EXPECT_EQ(ErrorFile(), c.expected);
    EXPECT_EQ(ReadFile("wynik.txt"), "old");
  }
  EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(VarkelReadTest, ANumberArgumentThatIsNoNumberEndsTheRunAsTheToolsDoes) {
  WriteFile("lista.txt", "1\n");
  EXPECT_EQ(Run({"neo", "COM", "1", "fast", "5000", "goods", "lista.txt", "wynik.txt"}),
            "EConvertError: 'fast' is not a valid integer value\n");
  EXPECT_EQ(ErrorFile(),
            Block({}, 9000009, "Varkel [P_5]", kInnyBlad, {"EConvertError: 'fast' is not a valid integer value"}));
  EXPECT_TRUE(fake::Calls().empty());
}

// The reader's lines are the price list's own bytes for the same answers.
TEST_F(VarkelReadTest, GoodsLinesAreThePriceListsBytes) {
  fake::QueuePluRead(Item(5));
  fake::QueuePluRead(Item(12));
  QueueStatuses({0, 0, 0, 0, 0, 975});
  RunVarkel({"neo", "COM", "1", "9600", "5000", "3", "cennik.txt"}, [](std::string_view) {});
  const std::string cennik = ReadFile("cennik.txt");
  const std::string line5 = cennik.substr(0, cennik.find("\r\n") + 2);
  const std::string line12 = cennik.substr(line5.size());
  ASSERT_EQ(line12.substr(0, 5), "\"12\",");
  ASSERT_NE(line5.find("Mas\x88o"), std::string::npos);

  fake::Reset();
  fake::QueuePluRead(Item(12));
  fake::QueuePluRead(Item(5));
  // 12, 7 (not held), 12 again (asked once), 5.
  QueueStatuses({0, 1011, 0});
  EXPECT_EQ(Read("goods", "12\n7\n12\n5\n"), line12 + line5);
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(Requests(), (V{
                            "POSS_PLURead(dev,req=0,12,1,49)",
                            "POS_WaitForRequestCompleted(r1,5000)",
                            "POS_GetRequestStatus(r1)",
                            "POSG_PLURead(r1)",
                            "POSS_PLURead(dev,req=0,7,1,49)",
                            "POS_WaitForRequestCompleted(r2,5000)",
                            "POS_GetRequestStatus(r2)",
                            "POSS_PLURead(dev,req=0,5,1,49)",
                            "POS_WaitForRequestCompleted(r3,5000)",
                            "POS_GetRequestStatus(r3)",
                            "POSG_PLURead(r3)",
                        }));
}

// A record the answer numbers otherwise is still the listed item's line.
TEST_F(VarkelReadTest, TheLineCarriesTheListedNumber) {
  fake::QueuePluRead(Item(99));
  const std::string out = Read("goods", "5\n");
  EXPECT_EQ(out.substr(0, 4), "\"5\",");
}

// Whether the register holds an item is decided as before a delete: a
// status of the register's own says it does not; one of the libraries',
// like a failed start or a wait that timed out, is an error, and no file is
// written, not even the lines read before it.
TEST_F(VarkelReadTest, EachFailureOfAGoodsReadIsReportedAndLeavesNoFile) {
  const std::string details = ", Nr linii: 3, PLU: 9";
  const struct {
    std::vector<uint32_t> starts, waits, statuses;  // item 5 is read, item 9 fails
    std::string expected;
  } cases[] = {
      {{0, 1}, {}, {0, 3}, Block(kTrace, 3, "POSS_PLURead [R_5]", kOpisCzasu, {details})},
      {{}, {0, 65539}, {0, 65539}, Block(kTrace, 65539, "POSS_PLURead [R_6]", kOpisCzasu, {details})},
      {{}, {}, {0, 3, 3}, Block(kTrace, 3, "POSS_PLURead [R_7]", kOpisCzasu, {details})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    fake::Reset();
    fake::QueuePluRead(Item(5));
    for (uint32_t r : c.starts) fake::Returns("POSS_PLURead", {r});
    for (uint32_t w : c.waits) fake::Returns("POS_WaitForRequestCompleted", {w});
    QueueStatuses(c.statuses);
    EXPECT_EQ(Read("goods", "5\n\n9\n12\n"), "");
    EXPECT_EQ(ErrorFile(), c.expected);
    for (const std::string& call : Requests()) EXPECT_EQ(call.find(",12,"), std::string::npos) << call;
  }
}

TEST_F(VarkelReadTest, BarcodesAreAskedOnlyOfHeldItemsAndLineOnlyThoseWithBarcodes) {
  fake::QueueBarcodeRead({5, "590\n591"});
  // 5: held, with barcodes; 7: not held; 8: held, none (903).
  QueueStatuses({0, 0, 0, 1011, 0, 0, 903});
  EXPECT_EQ(Read("barcodes", "5\n7\n8\n"), "\"5\",\"590;591\"\r\n");
  EXPECT_EQ(ErrorFile(), "");
  EXPECT_EQ(Requests(), (V{
                            "POSS_PLURead(dev,req=0,5,1,49)",
                            "POS_WaitForRequestCompleted(r1,5000)",
                            "POS_GetRequestStatus(r1)",
                            "POSG_PLURead(r1)",
                            "POSS_CntxPLUInit(dev,req=0,2,2,49)",
                            "POS_WaitForRequestCompleted(r2,5000)",
                            "POS_GetRequestStatus(r2)",
                            "POSS_BarcodeRead(dev,req=0,5,1)",
                            "POS_WaitForRequestCompleted(r3,5000)",
                            "POS_GetRequestStatus(r3)",
                            "POSG_BarcodeRead(r3,5)",
                            "POSS_PLURead(dev,req=0,7,1,49)",
                            "POS_WaitForRequestCompleted(r4,5000)",
                            "POS_GetRequestStatus(r4)",
                            "POSS_PLURead(dev,req=0,8,1,49)",
                            "POS_WaitForRequestCompleted(r5,5000)",
                            "POS_GetRequestStatus(r5)",
                            "POSG_PLURead(r5)",
                            "POSS_CntxPLUInit(dev,req=0,2,2,49)",
                            "POS_WaitForRequestCompleted(r6,5000)",
                            "POS_GetRequestStatus(r6)",
                            "POSS_BarcodeRead(dev,req=0,8,1)",
                            "POS_WaitForRequestCompleted(r7,5000)",
                            "POS_GetRequestStatus(r7)",
                        }));
}

// The barcode read-out's own steps fail under the read-out's own tags.
TEST_F(VarkelReadTest, EachFailureOfABarcodeReadIsReportedAndLeavesNoFile) {
  const struct {
    std::vector<uint32_t> waits;  // after the item's check
    std::vector<uint32_t> statuses;
    std::string expected;
  } cases[] = {
      {{65539}, {0, 65539}, Block(kTrace, 3, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_18]", kOpisCzasu)},
      {{0}, {0, 1004, 1004}, Block(kTrace, 1004, "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_17]", kStorage)},
      {{0, 65539}, {0, 0, 65539}, Block(kTrace, 3, "POSS_BarcodeRead [D_9]", kOpisCzasu, {"PLU: 5"})},
      {{0, 0}, {0, 0, 1004}, Block(kTrace, 1004, "POSS_BarcodeRead [D_8]", kStorage, {"PLU: 5"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    fake::Reset();
    fake::Returns("POS_WaitForRequestCompleted", {0});
    for (uint32_t w : c.waits) fake::Returns("POS_WaitForRequestCompleted", {w});
    QueueStatuses(c.statuses);
    EXPECT_EQ(Read("barcodes", "5\n6\n"), "");
    EXPECT_EQ(ErrorFile(), c.expected);
  }
}

TEST_F(VarkelReadTest, TheRunsOwnErrorFileIsNoOutput) {
  WriteFile("lista.txt", "5\n");
  EXPECT_EQ(Run({"neo", "COM", "1", "9600", "5000", "goods", "lista.txt", "ERROR.PSN"}), "");
  EXPECT_EQ(ErrorFile(), Block(kTrace, 9000009, "OdczytDoPliku [K_27]", kInnyBlad,
                               {"Plik: ERROR.PSN", "to plik błędów programu, pozostawiony bez zmian"}));
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace varkel
