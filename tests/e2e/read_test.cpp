// varkel-read against the emulated register: the listed goods items' lines,
// byte for byte those of the price list (command 3) or of the barcode
// read-out (command 11), over TCP and the serial line; the items the register
// does not hold, repeats, invalid lists, and registers that refuse or do not
// answer.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "support/Emulator.h"
#include "tool_process.h"
#include "tool_runs.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

constexpr char kTimeoutText[] = "Przekroczony czas oczekiwania na odpowiedź kasy";
constexpr char kStorageText[] = "Błąd pamięci kasy, żądanie nie zostało wykonane";
constexpr char kBadLineText[] = "Błąd odczytu danych wejsciowych z pliku";

class ReadTest : public testkit::ToolRunTest {
 protected:
  // Goods items with names in UTF-8 (the register's code page then) and
  // each with its barcodes.
  void Seed() const {
    const struct {
      int plu;
      const char* name;
      const char* price;
      V barcodes;
    } goods[] = {
        {1, "Chleb \xC5\xBCytni", "4.20", {"5901", "5902"}},
        {4, "Bu\xC5\x82ka", "0.80", {}},
        {17, "Ser", "29.90", {"777"}},
        {300, "\xC5\x9Aliwki w\xC4\x99gierki", "3.50", {"ABC-1", "X7"}},
    };
    for (const auto& g : goods) {
      const std::string plu = std::to_string(g.plu);
      testkit::RunEmulatorCommand({"add-plu", "--db", Db(), "--plu", plu, "--name", g.name, "--price", g.price});
      if (g.barcodes.empty()) continue;
      V args = {"add-barcode", "--db", Db(), "--plu", plu};
      for (const std::string& code : g.barcodes) args.insert(args.end(), {"--barcode", code});
      testkit::RunEmulatorCommand(args);
    }
  }

  // The lines the tool's own read-out (3 or 11) writes, by goods number,
  // each with its line end.
  std::map<int, std::string> ToolLines(const std::string& command) {
    EXPECT_EQ(Run(command, "tool.txt"), "");
    EXPECT_EQ(ErrorFile(), "");
    std::map<int, std::string> lines;
    const std::string file = ReadFile("tool.txt");
    for (size_t start = 0; start < file.size();) {
      const size_t end = file.find("\r\n", start) + 2;
      const std::string line = file.substr(start, end - start);
      lines[std::stoi(line.substr(1))] = line;
      start = end;
    }
    return lines;
  }

  // The reader's output file; empty when it wrote none.
  std::string Read(const std::string& kind, const std::string& list, const std::string& timeout = "5000") {
    WriteFile("lista.txt", list);
    WriteFile("wynik.txt", "old");
    EXPECT_EQ(RunRead(kind, "lista.txt", "wynik.txt", timeout), "");
    return Exists("wynik.txt") ? ReadFile("wynik.txt") : "";
  }
};

class ReadOverBothLinks : public ReadTest, public ::testing::WithParamInterface<bool> {};

// CR LF, a lone LF, a blank line, blanks around a number, a leading zero, an
// item the register does not hold (99), a repeat and a last line without its
// end.
constexpr char kList[] = "300\r\n\r\n  4 \n99\n017\r\n4\n1";

TEST_P(ReadOverBothLinks, GoodsAreThePriceListsLinesInTheListsOrder) {
  Seed();
  Start(GetParam());
  std::map<int, std::string> tool = ToolLines("3");
  EXPECT_EQ(Read("goods", kList), tool[300] + tool[4] + tool[17] + tool[1]);
  EXPECT_EQ(ErrorFile(), "");
}

TEST_P(ReadOverBothLinks, BarcodesAreTheReadOutsLinesInTheListsOrder) {
  Seed();
  Start(GetParam());
  std::map<int, std::string> tool = ToolLines("11");
  ASSERT_EQ(tool.count(4), 0u);  // an item without barcodes has no line there
  EXPECT_EQ(Read("barcodes", kList), tool[300] + tool[17] + tool[1]);
  EXPECT_EQ(ErrorFile(), "");
}

INSTANTIATE_TEST_SUITE_P(Links, ReadOverBothLinks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& link) { return link.param ? "Pty" : "Tcp"; });

// Nothing to write is no error: the old output file goes, as a read-out of
// an empty register leaves none.
TEST_F(ReadTest, AListOfNothingTheRegisterHoldsLeavesNoFile) {
  Seed();
  Start(false);
  for (const char* kind : {"goods", "barcodes"}) {
    for (const char* list : {"", "\r\n  \n", "99\n65535\n2", "4\n"}) {
      if (std::string(kind) == "goods" && std::string(list) == "4\n") continue;  // 4 is held
      SCOPED_TRACE(std::string(kind) + " [" + list + "]");
      EXPECT_EQ(Read(kind, list), "");
      EXPECT_FALSE(Exists("wynik.txt"));
      EXPECT_EQ(ErrorFile(), "");
    }
  }
}

// An invalid list asks the register nothing (no trace of the link), and the
// old output file stays.
TEST_F(ReadTest, AnInvalidListIsAnErrorAndNoRead) {
  Seed();
  Start(false);
  const struct {
    std::string list;
    std::string detail;
  } cases[] = {
      {"1\n0\n", "Linia: 2, numer PLU poza zakresem 1..65535"},
      {"1\r\n\r\n65536\r\n", "Linia: 3, numer PLU poza zakresem 1..65535"},
      {"99999999999999999999", "Linia: 1, numer PLU poza zakresem 1..65535"},
      {"-1", "Linia: 1, numer PLU nie jest liczbą dziesiętną"},
      {"1\n$10", "Linia: 2, numer PLU nie jest liczbą dziesiętną"},
      {"1 2", "Linia: 1, numer PLU nie jest liczbą dziesiętną"},
      {"\t4", "Linia: 1, numer PLU nie jest liczbą dziesiętną"},
      {"\"4\"", "Linia: 1, numer PLU nie jest liczbą dziesiętną"},
  };
  for (const auto& c : cases) {
    for (const char* kind : {"goods", "barcodes"}) {
      SCOPED_TRACE(c.list + " " + kind);
      WriteFile("lista.txt", c.list);
      WriteFile("wynik.txt", "old");
      EXPECT_EQ(RunRead(kind, "lista.txt", "wynik.txt"), "");
      EXPECT_EQ(ReadFile("wynik.txt"), "old");
      EXPECT_EQ(ErrorFile(), Block({}, 9000005, "VarkelRead [R_4]", kBadLineText, {c.detail}));
    }
  }
  EXPECT_EQ(RunRead("goods", "brak.txt", "wynik.txt"), "");
  EXPECT_EQ(ErrorFile(), Block({}, 9000006, "VarkelRead [R_3]", "Brak pliku wejsciowego", {"Plik: brak.txt"}));
}

TEST_F(ReadTest, AGoodsReadThatTimesOutLeavesNoFile) {
  Seed();
  Start(false, {"PLURead:2:delay=2000"});
  EXPECT_EQ(Read("goods", "1\n4\n17\n", "300"), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 65539, "POSS_PLURead [R_6]", kTimeoutText, {", Nr linii: 2, PLU: 4"}));
}

TEST_F(ReadTest, ABarcodeReadTheRegisterRefusesLeavesNoFile) {
  Seed();
  Start(true, {"BarcodeRead:2:status=1004"});
  EXPECT_EQ(Read("barcodes", "1\n300\n17\n"), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 1004, "POSS_BarcodeRead [D_8]", kStorageText, {"PLU: 300"}));
}

TEST_F(ReadTest, ARegisterThatRefusesTheLinkIsTheLinksError) {
  Seed();
  Start(false, {"Hello:1:refuse"});
  EXPECT_EQ(Read("goods", "1\n"), "old");
  const std::string where = Trace().front();
  EXPECT_EQ(ErrorFile(),
            Block({where}, 24, "POS_SetDeviceParam [K_23]", "Kasa odmówiła nawiązania połączenia", {where}));
}

TEST_F(ReadTest, ARegisterThatIsNotThereIsTheLinksError) {
  Start(false);
  const std::string port = std::to_string(emulator_->Port());
  emulator_.reset();
  WriteFile("lista.txt", "1\n");
  WriteFile("wynik.txt", "old");
  EXPECT_EQ(testkit::RunVarkelReadBinary({"neo", "LAN", "127.0.0.1", port, "500", "goods", "lista.txt", "wynik.txt"},
                                         dir_.string()),
            "");
  EXPECT_EQ(ReadFile("wynik.txt"), "old");
  const std::string where = "Host: 127.0.0.1, port: " + port;
  EXPECT_EQ(ErrorFile(), Block({where}, 9000007, "Polacz [K_22]", "Nieotwarte połączenie LAN", {where}));
}

// A run stopped from outside says so, as the tool's runs do: the note of an
// unfinished run is in place from its start, and the stop names itself.
TEST_F(ReadTest, AStoppedRunLeavesItsNoteAndNoOutput) {
  Seed();
  Start(false, {"PLURead:2:delay=60000"});
  WriteFile("lista.txt", "1\n4\n");
  WriteFile("wynik.txt", "old");
  testkit::ToolStart how;
  how.program = "varkel-read";
  const pid_t pid = testkit::StartTool(LanArgs("60000", {"goods", "lista.txt", "wynik.txt"}), dir_.string(), how);
  for (int i = 0; i < 2000 && !Exists("ERROR.PSN"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool begun = Exists("ERROR.PSN");
  ::kill(pid, SIGTERM);
  const int status = testkit::WaitTool(pid);
  ASSERT_TRUE(begun);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ErrorFile(), Block({}, 9000009, "Varkel [P_6]", "Inny błąd", {"program przerwany: SIGTERM"}));
  EXPECT_TRUE(!Exists("wynik.txt") || ReadFile("wynik.txt") == "old");
}

}  // namespace
}  // namespace varkel
