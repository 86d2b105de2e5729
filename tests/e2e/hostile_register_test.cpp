// The tool against a register that turns hostile after the handshake:
// garbage, silence, an answer cut off or dripped, a huge frame announced,
// Error frames with statuses that mean something else elsewhere, a walk that
// never ends, a connect that never completes. Every command must end within
// its time-out (bounded generously here, not timed) with an ERROR.PSN,
// without a crash, and the device library must not keep what a peer merely
// announces.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/Emulator.h"
#include "support/HostileRegister.h"
#include "support/WorkDir.h"

namespace varkel {
namespace {

using testkit::HostileRegister;
using Behaviour = HostileRegister::Behaviour;

struct Command {
  const char* name;
  std::vector<std::string> rest;  // the arguments after the time-out
  const char* file;               // an input file to write first, or null
  const char* content;
};

// One line each, so that a first request taken for a success would finish
// the run as if nothing were wrong.
const Command kCommands[] = {
    {"Goods",
     {"1", "towary.txt"},
     "towary.txt",
     "\"1\",\"Chleb\",\"5900000000017\",\"4.20\",\"\",\"\",\"1\",\"1\",\"1\",\"1\",\"0\",\"\"\r\n"},
    {"Sales", {"2", "sprzedaz.txt"}, nullptr, nullptr},
    {"PriceList", {"3", "cennik.txt"}, nullptr, nullptr},
    {"PackagingSales", {"9", "opakowania.txt"}, nullptr, nullptr},
    {"Barcodes", {"11", "kody.txt"}, nullptr, nullptr},
    {"BarcodeUpload", {"12", "kody.txt"}, "kody.txt", "\"3\",\"2000000000031\",\"\"\r\n"},
    {"BarcodesOfOne", {"14", "7"}, nullptr, nullptr},
    {"BarcodesOfAll", {"15"}, nullptr, nullptr},
    {"Packaging",
     {"16", "opakowania.txt"},
     "opakowania.txt",
     "\"1\",\"Butelka\",\"\",\"0.50\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\"\r\n"},
};

struct Hostility {
  const char* name;
  Behaviour behaviour;
  uint32_t status;  // of an Error frame
};

// Shown by name in the list of tests.
void PrintTo(const Command& command, std::ostream* out) { *out << command.name; }
void PrintTo(const Hostility& hostility, std::ostream* out) { *out << hostility.name; }

const Hostility kHostilities[] = {
    {"Garbage", Behaviour::kGarbage, 0},
    {"Silent", Behaviour::kSilent, 0},
    {"CloseMidAnswer", Behaviour::kCloseMidAnswer, 0},
    {"Drip", Behaviour::kDrip, 0},
    {"HugeFrame", Behaviour::kHugeFrame, 0},
    {"Error0", Behaviour::kErrorFrame, 0},
    {"Error65536", Behaviour::kErrorFrame, 65536},
    {"Error65539", Behaviour::kErrorFrame, 65539},
    {"Error903", Behaviour::kErrorFrame, 903},
    {"Error975", Behaviour::kErrorFrame, 975},
    {"Error4391887", Behaviour::kErrorFrame, 4391887},
    {"ErrorMax", Behaviour::kErrorFrame, 0xFFFFFFFF},
};

// The tool's time-out argument; each run is bounded by far more than it
// takes (a 3 s handshake limit, one wait, the run's own work).
constexpr char kTimeoutMs[] = "1000";
constexpr int kRunBoundMs = 60000;

class HostileRegisterTest : public testkit::WorkDirTest {
 protected:
  testkit::ProgramResult RunTool(const HostileRegister& peer, const Command& command, int bound_ms = kRunBoundMs) {
    if (command.file) WriteFile(command.file, command.content);
    std::vector<std::string> args{"neo", "LAN", "127.0.0.1", std::to_string(peer.Port()), kTimeoutMs};
    args.insert(args.end(), command.rest.begin(), command.rest.end());
    return testkit::RunProgram(std::string(VARKEL_BINARY_DIR) + "/bin/varkel", args, dir_.string(), {}, bound_ms);
  }

  // Ended by itself, normally, silently on standard error, with an error file.
  void ExpectFailureRecorded(const testkit::ProgramResult& run) {
    EXPECT_EQ(run.exit_code, 0) << "killed at the bound, or crashed";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "") << "an exception ended the run";
    EXPECT_TRUE(Exists("ERROR.PSN")) << "the failure reads as a success";
  }
};

class EachCommandMeetsEachHostility : public HostileRegisterTest,
                                      public ::testing::WithParamInterface<std::tuple<Hostility, Command>> {};

TEST_P(EachCommandMeetsEachHostility, EndsWithAnErrorFile) {
  const auto& [hostility, command] = GetParam();
  HostileRegister peer(hostility.behaviour, hostility.status);
  const testkit::ProgramResult run = RunTool(peer, command);
  ExpectFailureRecorded(run);
  if (hostility.behaviour == Behaviour::kHugeFrame) {
    // The peer streams 64 MiB after announcing nearly 4 GiB; the library
    // refuses the header and must not have taken in any of it. A run that
    // meets garbage at once is the measure of the tool's own size.
    std::filesystem::remove(Path("ERROR.PSN"));
    HostileRegister garbage(Behaviour::kGarbage);
    const testkit::ProgramResult baseline = RunTool(garbage, command);
    EXPECT_LT(run.max_rss_kb, baseline.max_rss_kb + 16 * 1024)
        << "resident size " << run.max_rss_kb << " KiB against " << baseline.max_rss_kb << " KiB";
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, EachCommandMeetsEachHostility,
                         ::testing::Combine(::testing::ValuesIn(kHostilities), ::testing::ValuesIn(kCommands)),
                         [](const ::testing::TestParamInfo<std::tuple<Hostility, Command>>& param) {
                           return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

// The walk and connect cases below rest on the walk's bound and on the
// deadline of the TCP probe's connect; without them a run goes on until the
// bound here kills it.
class WalkCommands : public HostileRegisterTest, public ::testing::WithParamInterface<Command> {};

TEST_P(WalkCommands, AWalkThatRepeatsARecordEndsWithAnError) {
  HostileRegister peer(Behaviour::kRepeatingWalk);
  ExpectFailureRecorded(RunTool(peer, GetParam(), 100000));
}

INSTANTIATE_TEST_SUITE_P(Hostile, WalkCommands, ::testing::Values(kCommands[1], kCommands[2], kCommands[3]),
                         [](const ::testing::TestParamInfo<Command>& param) { return param.param.name; });

// 65,536 different records, more than a register can hold: 65,536 round
// trips, which a sanitizer build on a busy machine takes minutes over, so the
// bound is wide (it only catches a walk that does not end).
TEST_F(HostileRegisterTest, AWalkThatNeverEndsEndsWithAnError) {
  HostileRegister peer(Behaviour::kEndlessWalk);
  ExpectFailureRecorded(RunTool(peer, kCommands[2], 500000));
}

TEST_F(HostileRegisterTest, AConnectThatNeverCompletesEndsWithinTheTimeOut) {
  HostileRegister peer(Behaviour::kNeverAccepts);
  ExpectFailureRecorded(RunTool(peer, kCommands[2], 30000));
}

}  // namespace
}  // namespace varkel
