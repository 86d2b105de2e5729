// Commands 16 and 9 from the command line to the emulated register and back:
// packaging written and deleted, a refused line, seeded totals read out, and
// an empty register leaving no exchange file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/Emulator.h"
#include "support/WorkDir.h"

namespace varkel::testkit {
namespace {

// Each test fills the database file first, then starts an emulator on it, runs the tool over TCP
// and checks the exchange file, ERROR.PSN or a dump of the database. The emulator lives in the
// test rather than in the fixture, so a test can seed before it starts and give each case its own
// faults.
class PackagingE2eTest : public ::testing::Test {
 protected:
  // The tool runs with the temporary directory as its own, so the language file is copied there
  // before any run.
  void SetUp() override {
    std::filesystem::copy_file(std::filesystem::path(VARKEL_SOURCE_DIR) / "data" / "posnet_pl.lng",
                               dir_.Path("posnet_pl.lng"));
  }

  // Runs the tool on the emulator over TCP with `command` and the exchange
  // file opak.txt.
  std::string Varkel(const EmulatorProcess& emulator, const std::string& command) {
    return RunVarkelBinary({"neo", "LAN", "127.0.0.1", std::to_string(emulator.Port()), "5000", command, Opak()},
                           dir_.Path(""));
  }

  // The database option goes in right after the subcommand: {"add-pack", "--number", "9"} becomes
  // {"add-pack", "--db", db_, "--number", "9"}. The list must therefore not be empty.
  void Seed(const std::vector<std::string>& args) {
    std::vector<std::string> full = args;
    full.insert(full.begin() + 1, {"--db", db_});
    RunEmulatorCommand(full);
  }

  // Reads the database without going through the tool, so an upload is checked independently of
  // the tool's own read-out.
  std::string Dump() { return RunEmulatorCommand({"dump", "--db", db_}); }

  std::string Opak() const { return dir_.Path("opak.txt"); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_.Path(name)); }
  // Binary mode keeps each \r\n as it is. A file that does not exist reads as an empty string,
  // which lets the tests print ERROR.PSN in a failure message without checking for it.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_.Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the tool starts.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_.Path(name), std::ios::binary | std::ios::trunc) << bytes;
  }

  // Must stay declared before db_, whose initializer takes its path from it.
  TestTempDir dir_{"packaging-e2e"};
  std::string db_ = dir_.Path("register.db");
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The example file writes items 1, 2 and 3 (3 with a Polish letter in its
// name) and deletes item 9; a delete of an item the register does not hold
// is no error.
TEST_F(PackagingE2eTest, UploadWritesAndDeletesPackaging) {
  // Item 9 gives the example's delete line something to remove. Item 2 starts with another name
  // and price, so the dump shows whether the upload overwrites a held item.
  Seed({"add-pack", "--number", "9", "--name", "Stara skrzynka", "--price", "1.00"});
  Seed({"add-pack", "--number", "2", "--name", "Do nadpisania", "--price", "9.99"});
  std::filesystem::copy_file(std::filesystem::path(VARKEL_SOURCE_DIR) / "examples" / "opakowania.txt", Opak());
  {
    // Item 8 was never seeded, so this line is the delete of an unknown item. Appending relies on
    // the example file ending with a line break; otherwise the two lines would run together.
    std::ofstream(Opak(), std::ios::binary | std::ios::app)
        << "\"8\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"K\"\r\n";
  }
  EmulatorProcess emulator(db_);
  EXPECT_EQ(Varkel(emulator, "16"), "");
  EXPECT_FALSE(Exists("ERROR.PSN")) << Read("ERROR.PSN");
  EXPECT_EQ(Dump(),
            "packaging 1 name=\"Butelka zwrotna 0,5 l\" barcode=\"5900000000017\" price=0.50 min_quantity=0 "
            "fixed_price=1\n"
            "packaging 2 name=\"Skrzynka na butelki\" barcode=\"5900000000024\" price=12.00 min_quantity=0 "
            "fixed_price=1\n"
            "packaging 3 name=\"Słoik 0,9 l\" barcode=\"\" price=0.30 min_quantity=0 fixed_price=0\n");
}

// Line 2 is refused, by the tool or by the register; line 1 stays written
// and line 3 is never sent.
TEST_F(PackagingE2eTest, RefusedLineStopsTheUpload) {
  struct Case {
    const char* name;
    std::string line2;
    const char* tag;
    std::string details;
  };
  // The first line breaks off after the opening quote of field 8. In the second, 65537 cut to 16
  // bits would be 1 and would overwrite packaging 1 with the name "b", which the dump would show.
  // In the third, 300 fits 16 bits, so it passes the tool's range check and reaches the register.
  const Case cases[] = {
      {"field 8 missing", "\"2\",\"b\",\"\",\"1\",\"\",\"\",\"1\",\"", "PLURozloz [O_1]", "Linia: 2, brak pola nr 8"},
      {"number above 16 bits", "\"65537\",\"b\",\"\",\"1\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"", "PLURozloz [O_1]",
       "Linia: 2, pole nr 1 (numer opakowania) poza zakresem 0..65535"},
      // The register holds packaging numbers up to 255 only.
      {"register refuses", "\"300\",\"b\",\"\",\"1\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"",
       "POSS_PackIns,POS_WaitForRequestCompleted [O_2]", ", Nr linii: 2, Opakowanie nr: 300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunEmulatorCommand({"reset", "--db", db_});
    Write("opak.txt", "\"1\",\"a\",\"\",\"1\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"\r\n" + c.line2 +
                          "\r\n\"3\",\"c\",\"\",\"1\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"\r\n");
    EmulatorProcess emulator(db_);
    Varkel(emulator, "16");
    const std::string error_file = Read("ERROR.PSN");
    EXPECT_TRUE(Has(error_file, "Kasa: Neo\r\n")) << error_file;
    EXPECT_TRUE(Has(error_file, Cp1250Line(std::string("Funkcja: ") + c.tag))) << error_file;
    // ERROR.PSN is not deleted between the cases, so a block appended to the previous one would
    // bring a second "#" and part the two positions.
    EXPECT_EQ(error_file.find("#"), error_file.rfind("#")) << error_file;  // one block
    // The details are expected in code page 852, while the function line above is expected in
    // 1250: one file holds both encodings.
    const std::string last = Cp852Line("Szczegóły: " + c.details);
    // Guards the subtraction below: with a shorter file the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(error_file.size(), last.size()) << error_file;
    EXPECT_EQ(error_file.substr(error_file.size() - last.size()), last);
    EXPECT_EQ(Dump(), "packaging 1 name=\"a\" barcode=\"\" price=1.00 min_quantity=0 fixed_price=1\n");
  }
}

// Sales and returns are summed apart, not netted. Item 3 sells 5 + 2 = 7 for 2.50 + 1.00 = 3.50 in
// fields 5 and 6, and its return of 1 for 0.50 stands in fields 8 and 9. Item 7 has returns alone
// and still gets a row, with 0 and 0.00 as its sales.
TEST_F(PackagingE2eTest, ReadOutGivesTheSeededTotals) {
  Seed({"add-pack", "--number", "3", "--name", "Butelka", "--price", "0.50"});
  Seed({"add-pack", "--number", "7", "--name", "Skrzynka", "--price", "12.00"});
  Seed({"pack-sale", "--number", "3", "--quantity", "5", "--value", "2.50"});
  Seed({"pack-return", "--number", "3", "--quantity", "1", "--value", "0.50"});
  Seed({"pack-sale", "--number", "3", "--quantity", "2", "--value", "1.00"});
  Seed({"pack-return", "--number", "7", "--quantity", "4", "--value", "48.00"});
  Write("opak.txt", "old contents\r\n");
  EmulatorProcess emulator(db_);
  EXPECT_EQ(Varkel(emulator, "9"), "");
  EXPECT_FALSE(Exists("ERROR.PSN")) << Read("ERROR.PSN");
  EXPECT_EQ(Read("opak.txt"),
            "\"3\",\"\",\"\",\"0\",\"7\",\"3.50\",\"0\",\"1\",\"0.50\",\"\",\"\"\r\n"
            "\"7\",\"\",\"\",\"0\",\"0\",\"0.00\",\"0\",\"4\",\"48.00\",\"\",\"\"\r\n");
}

TEST_F(PackagingE2eTest, EmptyRegisterLeavesNoExchangeFile) {
  Seed({"add-pack", "--number", "3", "--name", "Butelka", "--price", "0.50"});  // no totals
  // The old file shows that the command removes it when there is nothing to report, which does not
  // count as an error.
  Write("opak.txt", "old contents\r\n");
  EmulatorProcess emulator(db_);
  EXPECT_EQ(Varkel(emulator, "9"), "");
  EXPECT_FALSE(Exists("opak.txt"));
  EXPECT_FALSE(Exists("ERROR.PSN")) << Read("ERROR.PSN");
}

// The register refuses the context, or the second totals read after the
// first record came: the old file is gone and no new one is written.
TEST_F(PackagingE2eTest, FailedReadOutLeavesNoExchangeFile) {
  struct Case {
    const char* fault;
    const char* tag;
  };
  // Each fault names a call, which occurrence of it fails, and the status to answer with.
  const Case cases[] = {
      {"CntxPackInit:1:status=1234", "POSS_CntxPackInit,POS_WaitForRequestCompleted [K_14]"},
      {"PackStatRead:2:status=1234", "POSS_PackStatRead [O_12]"},
  };
  // Both items need totals, so that a second PackStatRead follows the first record. The seeds
  // serve both cases without a reset.
  Seed({"add-pack", "--number", "3", "--name", "Butelka", "--price", "0.50"});
  Seed({"add-pack", "--number", "7", "--name", "Skrzynka", "--price", "12.00"});
  Seed({"pack-sale", "--number", "3", "--quantity", "5", "--value", "2.50"});
  Seed({"pack-sale", "--number", "7", "--quantity", "1", "--value", "12.00"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Written anew for each case, since the case before leaves no file behind.
    Write("opak.txt", "old contents\r\n");
    EmulatorProcess::Options options;
    options.extra_args = {"--fault", c.fault};
    EmulatorProcess emulator(db_, options);
    Varkel(emulator, "9");
    EXPECT_FALSE(Exists("opak.txt"));
    const std::string error_file = Read("ERROR.PSN");
    EXPECT_TRUE(Has(error_file, Cp1250Line(std::string("Funkcja: ") + c.tag))) << error_file;
    // The injected status must reach the error file unchanged; with the next check, it stands
    // there exactly once.
    EXPECT_TRUE(Has(error_file, "#1234\r\n")) << error_file;
    EXPECT_EQ(error_file.find("#"), error_file.rfind("#")) << error_file;
  }
}

}  // namespace
}  // namespace varkel::testkit
