// varkel-emulator as a program: started and stopped the way tests and
// integrators do it, seeded and inspected with its commands, talked to over
// TCP and the pseudo-terminal, and killed without losing what it answered.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Emulator.h"
#include "support/Sanitized.h"
#include "wire/RegisterStatus.h"

namespace varkel::testkit {
namespace {

// Runs the emulator as a separate process and checks what can be seen from outside: answers,
// dumps, exit codes, and its use of processor time and descriptors. A test seeds the fixture's
// database with commands, starts the emulator on it and connects a WireClient over TCP or the
// pseudo-terminal. The client says Hello first and then sends requests with Call, whose answer
// holds a status and, for a successful read, the decoded fields. Stored data is checked over a
// connection, after a restart where that matters, or with the dump command.
class EmulatorProcessTest : public ::testing::Test {
 protected:
  std::string Dump() { return RunEmulatorCommand({"dump", "--db", db_}); }

  TestTempDir dir_{"emulator-e2e"};
  std::string db_ = dir_.Path("register.db");
};

// Fills in what the tests need for an item the register accepts; the remaining fields keep the
// defaults of the request type.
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
  // The name is given in UTF-8 and the price with a comma and one decimal; the line has to carry
  // the name in Windows-1250 and the price as 4.50.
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
  // There may be no answer at all, or an answer without fields, so both are checked before they
  // are used.
  ASSERT_TRUE(read && read->fields);
  const auto& goods = std::get<wire::PLUReadAnswer>(*read->fields);
  EXPECT_EQ(goods.name,
            "\xAF"
            "urek");  // Windows-1250 on the line
  EXPECT_EQ(goods.price, "4.50");
  EXPECT_EQ(goods.vat, 3);
  const auto codes = client.Call(wire::BarcodeRead{{7, 1}});
  ASSERT_TRUE(codes && codes->fields);
  EXPECT_EQ(std::get<wire::BarcodeReadAnswer>(*codes->fields).barcodes, "111\n222");
  // Opens the totals walk on this connection, so that the read with number 0 below has a next
  // record to give.
  ASSERT_TRUE(client.Call(wire::CntxPackInit{{2, 2, 49}}));
  const auto totals = client.Call(wire::PackStatRead{0, 0, 49});
  ASSERT_TRUE(totals && totals->fields);
  EXPECT_EQ(std::get<wire::PackStatReadAnswer>(*totals->fields),
            (wire::PackStatReadAnswer{3, "5", "1", "2.50", "0.50", ""}));
  // Written over the line, so that the dump has to show both a seeded item and one that came in as
  // a request.
  const auto written = client.Call(Goods(8, "Kwas"));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->status, 0u);

  const std::string dump = Dump();
  // The dump gives the name in UTF-8 again. The codes from add-barcode do not show up in the
  // item's own barcode field, which stays empty.
  EXPECT_NE(dump.find("goods 7 name=\"Żurek\" barcode=\"\" price=4.50"), std::string::npos) << dump;
  EXPECT_NE(dump.find("goods 8 name=\"Kwas\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("goods_totals 7 quantity=2 value=9.00\n"), std::string::npos) << dump;
}

TEST_F(EmulatorProcessTest, AKilledEmulatorKeepsEverythingItAcknowledged) {
  // Both durability settings keep every answered change across a kill of
  // the process; "full" also syncs for a power cut, which no test can cut.
  for (const char* sync : {"normal", "full"}) {
    SCOPED_TRACE(sync);
    // Each setting has a file of its own, so the second pass does not count the items of the
    // first.
    const std::string db = dir_.Path(std::string("killed-") + sync + ".db");
    EmulatorProcess::Options options;
    options.extra_args = {"--sync", sync};
    {
      EmulatorProcess emulator(db, options);
      WireClient client = WireClient::Tcp(emulator.Port());
      ASSERT_TRUE(client.Hello());
      for (std::uint32_t plu = 1; plu <= 50; ++plu) {
        // Waits for each answer before the next write, so all 50 items are acknowledged when the
        // kill comes.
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
      // The walk may end only with 975; any other status fails the test and is not taken for the
      // end of the goods.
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
    // Item 1 is written over the terminal and read back over TCP below, which shows that both lead
    // to one register.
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
  // Copied before the stop, because the path is needed once the emulator has ended.
  const std::string link = emulator.PtyPath();
  emulator.Stop();
  // symlink_status looks at the link itself. A plain exists would follow it and report a dangling
  // link as gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(EmulatorProcessTest, FaultsFromTheCommandLineReachTheLine) {
  EmulatorProcess::Options options;
  // The number picks the occurrence: the first PLURead gets status 1234 and the second Hello is
  // refused, so the first client has to say Hello before the second one.
  options.extra_args = {"--fault", "PLURead:1:status=1234", "--fault", "Hello:2:refuse"};
  EmulatorProcess emulator(db_, options);
  WireClient first = WireClient::Tcp(emulator.Port());
  ASSERT_TRUE(first.Hello());
  const auto answer = first.Call(wire::PLURead{1, 1, 49});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 1234u);
  WireClient second = WireClient::Tcp(emulator.Port());
  // A refused Hello is still acknowledged, and the refusal stands in the status of that
  // acknowledgement.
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
      {{"--db", db_, "--tcp", "0", "--line-speed", "9600"}, "paces the pseudo-terminal only: give --pty"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = RunProgram(EmulatorBinary(), c.args, dir_.Path(""));
    EXPECT_NE(result.exit_code, 0) << c.message;
    EXPECT_NE((result.err + result.out).find(c.message), std::string::npos) << result.err << result.out;
  }
  EXPECT_EQ(Dump(), "") << "refused seeding left nothing behind";
}

TEST_F(EmulatorProcessTest, APortThatIsNoNumberInRangeIsACommandLineError) {
  // Each of these once listened somewhere: on the port cut to 16 bits, or on
  // any free one for an empty port.
  for (const std::string tcp :
       {"99999", "4294967297", "127.0.0.1:65536", "127.0.0.1:", "", "-1", "x", "5000x", "127.0.0.1:+80"}) {
    // Cut to 16 bits, 99999 would be port 34463 and 4294967297 would be port 1, both valid, so the
    // whole number has to be checked before it is narrowed.
    const ProgramResult result =
        RunProgram(EmulatorBinary(), {"--db", db_, "--tcp", tcp, "--ready-file", dir_.Path("ready")}, "", {}, 10000);
    EXPECT_GT(result.exit_code, 0) << "--tcp '" << tcp << "'";
    EXPECT_NE(result.err.find("--tcp"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("ready"))) << "--tcp '" << tcp << "' listened";
    // Cleared so that one case that did listen does not fail the cases after it.
    std::filesystem::remove(dir_.Path("ready"));
  }
  // The edges still serve.
  for (const std::string tcp : {"0", "127.0.0.1:0", ":0"}) {
    EmulatorProcess::Options options;
    // Switched off here because --tcp is given in the extra arguments.
    options.tcp = false;
    options.extra_args = {"--tcp", tcp};
    EmulatorProcess emulator(db_, options);
    // Port 0 leaves the choice to the system, so the port reported back must be the real one,
    // above 0.
    EXPECT_GT(emulator.Port(), 0) << tcp;
  }
}

TEST_F(EmulatorProcessTest, ALineSpeedThatIsNoRateInRangeIsACommandLineError) {
  for (const std::string speed : {"0", "-9600", "49", "4000001", "4294977296", "", "fast", "9600baud", "1e5"}) {
    const ProgramResult result =
        RunProgram(EmulatorBinary(),
                   {"--db", db_, "--pty", dir_.Path("pty"), "--line-speed", speed, "--ready-file", dir_.Path("ready")},
                   "", {}, 10000);
    EXPECT_GT(result.exit_code, 0) << "--line-speed '" << speed << "'";
    EXPECT_NE(result.err.find("--line-speed"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("ready"))) << "--line-speed '" << speed << "' served";
    std::filesystem::remove(dir_.Path("ready"));
  }
  // The edges still serve.
  for (const std::string speed : {"50", "4000000"}) {
    EmulatorProcess::Options options;
    options.pty = true;
    options.extra_args = {"--line-speed", speed};
    EmulatorProcess emulator(db_, options);
    EXPECT_FALSE(emulator.PtyPath().empty()) << speed;
  }
}

// How many times the emulator's log says that an accept failed.
int FailedAccepts(const EmulatorProcess& emulator) {
  const std::string said = emulator.Said();
  int count = 0;
  for (auto at = said.find("accept failed"); at != std::string::npos; at = said.find("accept failed", at + 1)) {
    ++count;
  }
  return count;
}

// Counts the entries of /proc/<pid>/fd, one for each open descriptor. The descriptor used for the
// listing belongs to the test and is not counted when `pid` is another process.
int OpenDescriptors(int pid) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

TEST_F(EmulatorProcessTest, OutOfDescriptorsItWaitsInsteadOfSpinningAndServesOnceTheyAreFree) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime needs free descriptors of its own";
  EmulatorProcess::Options options;
  options.extra_args = {"--log"};  // a line for each failed accept
  EmulatorProcess emulator(db_, options);
  // Room for two more connections, then every accept fails with EMFILE.
  const int limit = OpenDescriptors(emulator.Pid()) + 2;
  const rlimit files{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  ASSERT_EQ(::prlimit(emulator.Pid(), RLIMIT_NOFILE, &files, nullptr), 0);
  std::vector<WireClient> clients;
  for (int i = 0; i < 8; ++i) clients.push_back(WireClient::Tcp(emulator.Port()));
  ASSERT_TRUE(clients[0].Hello());
  for (int look = 0; look < 2000 && FailedAccepts(emulator) == 0; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(FailedAccepts(emulator), 0) << emulator.Said();
  // While connections wait that it cannot take, it must not busy-loop: it
  // tries again at a pace of its own, a tenth of a second. Meanwhile it
  // serves the connection it has. Between two of those answers, a
  // millisecond apart, a loop that spins fails its accept dozens of times;
  // one that keeps its pace fails about once in a hundred rounds, and would
  // reach one a round only on a machine a hundred times slower.
  constexpr int kRounds = 200;
  const int before = FailedAccepts(emulator);
  for (int round = 0; round < kRounds; ++round) {
    const auto answer = clients[0].Call(wire::PLURead{1, 1, 49});
    ASSERT_TRUE(answer && answer->status == wire::reg::kPluNotFound) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int failed = FailedAccepts(emulator) - before;
  EXPECT_LT(failed, kRounds) << "failed accepts while it answered " << kRounds << " requests";
  // Once the peers go, it takes connections again.
  clients.clear();
  bool served = false;
  for (int attempt = 0; attempt < 10 && !served; ++attempt) {
    WireClient client = WireClient::Tcp(emulator.Port());
    const auto ack = client.Hello(wire::kProtocolVersion);
    const auto answer = ack ? client.Call(Goods(1, "Sok")) : std::nullopt;
    served = answer && answer->status == 0;
  }
  EXPECT_TRUE(served);
}

// The busy connection talks far more often than the time-out, until both
// idle ones have been closed and then for longer than a time-out: had its
// talk not counted, it would have been closed with them.
TEST_F(EmulatorProcessTest, AnIdleConnectionIsClosedAndABusyOneIsNot) {
  EmulatorProcess::Options options;
  options.extra_args = {"--idle-timeout", "1"};
  EmulatorProcess emulator(db_, options);
  WireClient idle = WireClient::Tcp(emulator.Port());
  ASSERT_TRUE(idle.Hello());
  WireClient silent = WireClient::Tcp(emulator.Port());  // never says a word
  WireClient busy = WireClient::Tcp(emulator.Port());
  ASSERT_TRUE(busy.Hello());
  std::uint32_t plu = 1;
  auto talk = [&busy, &plu] {
    const auto answer = busy.Call(Goods(plu++, "Sok"));
    return answer && answer->status == 0;
  };
  bool idle_closed = false;
  bool silent_closed = false;
  // Each look waits a little for the close: 25 ms, so the cap is 20 s.
  for (int round = 0; round < 400 && !(idle_closed && silent_closed); ++round) {
    ASSERT_TRUE(talk()) << "a connection in use was closed";
    idle_closed = idle_closed || idle.PeerClosed(25);
    silent_closed = silent_closed || silent.PeerClosed(25);
  }
  EXPECT_TRUE(idle_closed);
  EXPECT_TRUE(silent_closed);
  for (int round = 0; round < 30; ++round) {  // at least 1.5 s
    ASSERT_TRUE(talk()) << "a connection in use was closed";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST_F(EmulatorProcessTest, ResetEmptiesTheDatabase) {
  RunEmulatorCommand({"add-plu", "--db", db_, "--plu", "1", "--name", "Chleb"});
  // Shows that the dump has something to print, so that the empty one after the reset proves
  // something.
  ASSERT_NE(Dump(), "");
  RunEmulatorCommand({"reset", "--db", db_});
  EXPECT_EQ(Dump(), "");
}

}  // namespace
}  // namespace varkel::testkit
