// What an upload checks before it changes the register, from the command
// line against the emulated register: the read that tells whether a goods or
// packaging item is held, or which barcodes an item holds, before a delete;
// and lines whose fields hold a NUL byte. A check that gets no answer, or an
// answer other than the register's own "none", stops the upload with a
// report; nothing is deleted and no later line is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Emulator.h"
#include "tool_runs.h"

namespace varkel {
namespace {

using testkit::Block;
using V = std::vector<std::string>;

constexpr char kTimeoutText[] = "Przekroczony czas oczekiwania na odpowiedź kasy";
constexpr char kLostText[] = "Brak połączenia z kasą lub połączenie zostało przerwane";
constexpr char kBadFrameText[] = "Kasa przysłała uszkodzoną ramkę";

// Twelve fields of a goods or packaging line: number `n`, kind `kind`.
std::string Line(int n, const std::string& kind) {
  return "\"" + std::to_string(n) + R"(","x","","1.00","","","1","1","","","",")" + kind + "\"\r\n";
}

class UploadChecksTest : public testkit::ToolRunTest {
 protected:
  void Seed(const V& args) const {
    V full = args;
    full.insert(full.begin() + 1, {"--db", Db()});
    testkit::RunEmulatorCommand(full);
  }
  std::string Dump() const { return testkit::RunEmulatorCommand({"dump", "--db", Db()}); }
};

// Line 1 deletes item 1, which the register holds; line 2 would write
// item 2. The check of line 1 times out, loses its connection or comes back
// damaged: item 1 stays, item 2 is never written.
TEST_F(UploadChecksTest, ADeleteWhoseExistenceCheckGetsNoAnswerStopsTheUpload) {
  Seed({"add-plu", "--plu", "1", "--name", "Chleb"});
  Seed({"add-pack", "--number", "1", "--name", "Butelka", "--price", "0.50"});
  const std::string before = Dump();
  const struct {
    const char* command;
    std::string fault;
    const char* timeout;
    long code;
    std::string tag;
    const char* opis;
    const char* item;
  } cases[] = {
      {"1", "PLURead:1:delay=2000", "300", 65539, "POSS_PLURead [L_14]", kTimeoutText, "PLU: 1"},
      {"1", "PLURead:1:drop", "5000", 40, "POSS_PLURead [L_15]", kLostText, "PLU: 1"},
      {"1", "PLURead:1:corrupt", "5000", 41, "POSS_PLURead [L_15]", kBadFrameText, "PLU: 1"},
      {"16", "PackRead:1:delay=2000", "300", 65539, "POSS_PackRead [O_15]", kTimeoutText, "Opakowanie nr: 1"},
      {"16", "PackRead:1:drop", "5000", 40, "POSS_PackRead [O_16]", kLostText, "Opakowanie nr: 1"},
      {"16", "PackRead:1:corrupt", "5000", 41, "POSS_PackRead [O_16]", kBadFrameText, "Opakowanie nr: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Start(false, {c.fault});
    WriteFile("plik.txt", Line(1, "K") + Line(2, ""));
    EXPECT_EQ(Run(c.command, "plik.txt", c.timeout), "");
    EXPECT_EQ(ErrorFile(), Block(Trace(), c.code, c.tag, c.opis, {std::string(", Nr linii: 1, ") + c.item}));
    emulator_.reset();
    EXPECT_EQ(Dump(), before);
  }
}

// The register's own "no such item" is no error: the delete has nothing to
// do and the upload goes on.
TEST_F(UploadChecksTest, ADeleteOfAnItemTheRegisterDoesNotHoldGoesOn) {
  Start(false);
  for (const char* command : {"1", "16"}) {
    WriteFile("plik.txt", Line(5, "K") + Line(2, ""));
    EXPECT_EQ(Run(command, "plik.txt"), "");
    EXPECT_EQ(ErrorFile(), "") << command;
  }
  emulator_.reset();
  const std::string dump = Dump();
  EXPECT_NE(dump.find("goods 2 "), std::string::npos) << dump;
  EXPECT_NE(dump.find("packaging 2 "), std::string::npos) << dump;
}

// Only an end status says that an item holds no barcodes; any other answer
// to the read before a delete is reported, and the barcode stays.
TEST_F(UploadChecksTest, AnErrorStatusOfTheBarcodeReadBeforeADeleteIsReported) {
  Seed({"add-plu", "--plu", "3", "--name", "Towar"});
  Seed({"add-barcode", "--plu", "3", "--barcode", "2000000000031"});
  Start(false, {"BarcodeRead:1:status=1234"});
  WriteFile("kody.txt", "\"3\",\"2000000000031\",\"K\"\r\n");
  EXPECT_EQ(Run("12", "kody.txt"), "");
  EXPECT_EQ(ErrorFile(), Block(Trace(), 1234, "POSS_BarcodeRead [D_12]", "Inny błąd", {", Nr linii: 1, PLU: 3"}));
  emulator_.reset();
  EXPECT_NE(Dump().find("barcode 3 2000000000031\n"), std::string::npos);
}

// The library would take "Na\0me" as "Na". The line is refused before
// anything is sent, and the upload stops there.
TEST_F(UploadChecksTest, ALineWithANulByteIsRefusedAndNothingIsSent) {
  using namespace std::string_literals;
  const std::string good = Line(2, "");
  const struct {
    const char* command;
    std::string line;
    const char* tag;
    const char* message;
  } cases[] = {
      {"1", "\"1\",\"Na\0me\",\"\",\"1.00\",\"\",\"\",\"1\",\"1\",\"\",\"\",\"\",\"\"\r\n"s, "PLURozloz [L_1]",
       "pole nr 2 (nazwa towaru) zawiera znak o kodzie 0"},
      {"16", "\"1\",\"Na\0me\",\"\",\"1.00\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"\r\n"s, "PLURozloz [O_1]",
       "pole nr 2 (nazwa opakowania) zawiera znak o kodzie 0"},
      {"12", "\"2\",\"590\0;591\",\"\"\r\n"s, "KodRozloz [D_1]", "pole nr 2 (kody kreskowe) zawiera znak o kodzie 0"},
  };
  Seed({"add-plu", "--plu", "2", "--name", "Towar"});
  const std::string before = Dump();
  Start(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    WriteFile("plik.txt", c.line + (c.command == std::string("12") ? "\"2\",\"592\",\"\"\r\n" : good));
    EXPECT_EQ(Run(c.command, "plik.txt"), "");
    EXPECT_EQ(ErrorFile(), Block(Trace(), 9000005, c.tag, "Błąd odczytu danych wejsciowych z pliku",
                                 {std::string("Linia: 1, ") + c.message}));
  }
  emulator_.reset();
  EXPECT_EQ(Dump(), before);
}

}  // namespace
}  // namespace varkel
