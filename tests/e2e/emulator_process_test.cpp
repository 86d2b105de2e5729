// varkel-emulator as a program: started and stopped the way tests and
// integrators do it, seeded and inspected with its commands, talked to over
// TCP and the pseudo-terminal, and killed without losing what it answered.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/Emulator.h"
#include "wire/RegisterStatus.h"

namespace varkel::testing {
namespace {

class EmulatorProcessTest : public ::testing::Test {
 protected:
  std::string Dump() { return RunEmulatorCommand({"dump", "--db", db_}); }

  TestTempDir dir_{"emulator-e2e"};
  std::string db_ = dir_.Path("register.db");
};

wire::PLUIns Goods(std::uint32_t plu, const std::string& name) {
  wire::PLUIns r;
  r.plu = plu;
  r.name = name;
  r.price = "1.99";
  r.min_quantity = "0";
  r.overwrite = r.overwrite_zero = 1;
  return r;
}

TEST_F(EmulatorProcessTest, SeededDataIsServedAndWhatTheLineWroteIsDumped) {
  RunEmulatorCommand({"add-plu", "--db", db_, "--plu", "7", "--name", "Żurek", "--price", "4,5", "--vat", "3"});
  RunEmulatorCommand({"add-barcode", "--db", db_, "--plu", "7", "--barcode", "111", "--barcode", "222"});
  RunEmulatorCommand({"sell", "--db", db_, "--plu", "7", "--quantity", "2", "--value", "9"});
  RunEmulatorCommand({"add-pack", "--db", db_, "--number", "3", "--name", "Butelka", "--price", "0.50"});
  RunEmulatorCommand({"pack-sale", "--db", db_, "--number", "3", "--quantity", "5", "--value", "2.50"});
  RunEmulatorCommand({"pack-return", "--db", db_, "--number", "3", "--quantity", "1", "--value", "0.50"});

  EmulatorProcess emulator(db_);
  WireClient client = WireClient::Tcp(emulator.Port());
  ASSERT_TRUE(client.Hello());
  const auto read = client.Call(wire::PLURead{7, 1, 49});
  ASSERT_TRUE(read && read->fields);
  const auto& goods = std::get<wire::PLUReadAnswer>(*read->fields);
  EXPECT_EQ(goods.name, "\xAF" "urek");  // Windows-1250 on the line
  EXPECT_EQ(goods.price, "4.50");
  EXPECT_EQ(goods.vat, 3);
  const auto codes = client.Call(wire::BarcodeRead{{7, 1}});
  ASSERT_TRUE(codes && codes->fields);
  EXPECT_EQ(std::get<wire::BarcodeReadAnswer>(*codes->fields).barcodes, "111\n222");
  ASSERT_TRUE(client.Call(wire::CntxPackInit{{2, 2, 49}}));
  const auto totals = client.Call(wire::PackStatRead{0, 0, 49});
  ASSERT_TRUE(totals && totals->fields);
  EXPECT_EQ(std::get<wire::PackStatReadAnswer>(*totals->fields),
            (wire::PackStatReadAnswer{3, "5", "1", "2.50", "0.50", ""}));
  const auto written = client.Call(Goods(8, "Kwas"));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->status, 0u);

  const std::string dump = Dump();
  EXPECT_NE(dump.find("goods 7 name=\"Żurek\" barcode=\"\" price=4.50"), std::string::npos) << dump;
  EXPECT_NE(dump.find("goods 8 name=\"Kwas\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("goods_totals 7 quantity=2 value=9.00\n"), std::string::npos) << dump;
}

TEST_F(EmulatorProcessTest, AKilledEmulatorKeepsEverythingItAcknowledged) {
  // Both durability settings keep every answered change across a kill of
  // the process; "full" also syncs for a power cut, which no test can cut.
  for (const char* sync : {"normal", "full"}) {
    SCOPED_TRACE(sync);
    const std::string db = dir_.Path(std::string("killed-") + sync + ".db");
    EmulatorProcess::Options options;
    options.extra_args = {"--sync", sync};
    {
      EmulatorProcess emulator(db, options);
      WireClient client = WireClient::Tcp(emulator.Port());
      ASSERT_TRUE(client.Hello());
      for (std::uint32_t plu = 1; plu <= 50; ++plu) {
        const auto answer = client.Call(Goods(plu, "Towar"));
        ASSERT_TRUE(answer && answer->status == 0) << plu;
      }
      const auto codes = client.Call(wire::BarcodeIns{50, "A1\nA2", 0});
      ASSERT_TRUE(codes && codes->status == 0);
      // No chance to shut down: whatever was answered must be kept already.
      emulator.Kill();
    }
    EmulatorProcess restarted(db);
    WireClient client = WireClient::Tcp(restarted.Port());
    ASSERT_TRUE(client.Hello());
    ASSERT_TRUE(client.Call(wire::CntxPLUInit{{0, 0, 49}}));
    int count = 0;
    while (true) {
      const auto answer = client.Call(wire::PLURead{0, 1, 49});
      ASSERT_TRUE(answer);
      if (answer->status != 0) {
        EXPECT_EQ(answer->status, 975u);
        break;
      }
      ++count;
    }
    EXPECT_EQ(count, 50);
    const auto codes = client.Call(wire::BarcodeRead{{50, 1}});
    ASSERT_TRUE(codes && codes->fields);
    EXPECT_EQ(std::get<wire::BarcodeReadAnswer>(*codes->fields).barcodes, "A1\nA2");
  }
}

TEST_F(EmulatorProcessTest, ServesThePseudoTerminalAndRemovesItsLinkOnSigterm) {
  EmulatorProcess::Options options;
  options.pty = true;
  EmulatorProcess emulator(db_, options);
  ASSERT_FALSE(emulator.PtyPath().empty());
  ASSERT_TRUE(std::filesystem::is_symlink(emulator.PtyPath()));
  {
    WireClient line = WireClient::Line(emulator.PtyPath());
    ASSERT_TRUE(line.Hello());
    const auto answer = line.Call(Goods(1, "Sok"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0u);
  }
  // TCP serves the same register at the same time.
  WireClient tcp = WireClient::Tcp(emulator.Port());
  ASSERT_TRUE(tcp.Hello());
  const auto read = tcp.Call(wire::PLURead{1, 1, 49});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 0u);
  const std::string link = emulator.PtyPath();
  emulator.Stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(EmulatorProcessTest, FaultsFromTheCommandLineReachTheLine) {
  EmulatorProcess::Options options;
  options.extra_args = {"--fault", "PLURead:1:status=1234", "--fault", "Hello:2:refuse"};
  EmulatorProcess emulator(db_, options);
  WireClient first = WireClient::Tcp(emulator.Port());
  ASSERT_TRUE(first.Hello());
  const auto answer = first.Call(wire::PLURead{1, 1, 49});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 1234u);
  WireClient second = WireClient::Tcp(emulator.Port());
  const auto ack = second.Hello();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status, wire::reg::kHandshakeRefused);
}

TEST_F(EmulatorProcessTest, BadCommandLinesFailWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--db", db_, "--tcp", "0", "--fault", "PLUIns:1:explode"}, "unknown fault"},
      {{"--db", db_}, "--tcp, --pty or both"},
      {{"--tcp", "0"}, "--db"},
      {{"--db", db_, "--tcp", "0", "--sync", "fast"}, "--sync"},
      {{"sell", "--db", db_, "--plu", "1", "--quantity", "1", "--value", "1"}, "no goods item 1"},
      {{"add-plu", "--db", db_, "--plu", "1", "--name", "Chleb", "--vat", "9"}, "1050 VAT"},
      {{"add-barcode", "--db", db_, "--plu", "1", "--barcode", "1"}, "1011 NOPLU"},
      {{"sell", "--db", db_, "--plu", "1"}, "--quantity"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = RunProgram(EmulatorBinary(), c.args, dir_.Path(""));
    EXPECT_NE(result.exit_code, 0) << c.message;
    EXPECT_NE((result.err + result.out).find(c.message), std::string::npos) << result.err << result.out;
  }
  EXPECT_EQ(Dump(), "") << "refused seeding left nothing behind";
}

TEST_F(EmulatorProcessTest, ResetEmptiesTheDatabase) {
  RunEmulatorCommand({"add-plu", "--db", db_, "--plu", "1", "--name", "Chleb"});
  ASSERT_NE(Dump(), "");
  RunEmulatorCommand({"reset", "--db", db_});
  EXPECT_EQ(Dump(), "");
}

}  // namespace
}  // namespace varkel::testing
