// The hub killed outright (SIGKILL) at random moments while three emulated
// registers take uploads and read-outs from several clients. After every
// kill: no run of the tool outlives the hub (each run going at the kill is
// killed with it, none ends of itself), the restarted hub binds the same
// port and leaves no run directory of the earlier life behind; throughout,
// a read-out reported succeeded holds every upload acknowledged before it;
// and at the end every register holds every upload the hub reported
// succeeded. Each upload writes goods of its own, so that none hides another.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HubFixture.h"
#include "Ledger.h"
#include "Processes.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kKills = 30;
constexpr int kClients = 4;
const char* const kRegisters[] = {"r1", "r2", "r3"};

std::string NameOf(int plu) { return "K" + std::to_string(plu); }

// Stops the tool's runs under `dir` (SIGSTOP) and gives those that were
// still alive, now stopped: a stopped run cannot end by itself, so however
// it ends later tells whether the hub's death killed it.
std::vector<pid_t> FreezeRuns(const std::string& dir) {
  std::vector<pid_t> frozen;
  for (const std::string& run : ProcessesUnder(dir)) {
    const pid_t pid = std::stoi(run);
    if (Freeze(pid)) frozen.push_back(pid);
  }
  return frozen;
}

std::vector<std::string> RunDirectories(const std::string& work_dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    found.push_back(it->path().filename().string());
  }
  return found;
}

// One client: uploads of new goods and read-outs, until the hub goes.
void ClientLoop(int port, int seed, std::atomic<int>& next_plu, Ledger& ledger) {
  httplib::Client http("127.0.0.1", port);
  http.set_connection_timeout(std::chrono::seconds(5));
  http.set_read_timeout(std::chrono::seconds(30));
  std::mt19937 random(static_cast<unsigned>(seed));
  for (;;) {
    const std::string reg = kRegisters[random() % 3];
    const std::string base = "/api/v1/registers/" + reg;
    const bool readout = random() % 4 == 0;
    std::vector<int> plus;
    json goods = json::array();
    for (int n = 1 + static_cast<int>(random() % 3); !readout && n > 0; --n) {
      plus.push_back(next_plu++);
      goods.push_back({{"plu", plus.back()}, {"name", NameOf(plus.back())}, {"price", "1.23"}, {"vat", 1}});
    }
    const std::set<int> before = readout ? ledger.Of("acknowledged", reg) : std::set<int>();
    const httplib::Result posted = readout
                                       ? http.Get(base + "/goods")
                                       : http.Post(base + "/goods", json{{"goods", goods}}.dump(), "application/json");
    if (!posted) return;  // the hub is gone
    if (posted->status == 429 || posted->status == 503) continue;
    if (posted->status != 202) {
      ledger.Fault("submit answered " + std::to_string(posted->status) + ": " + posted->body);
      return;
    }
    const std::string location = json::parse(posted->body).value("location", "");
    json job;
    for (;;) {
      const auto got = http.Get(location);
      if (!got || got->status != 200) return;  // the hub is gone: the job's end is unknown
      job = json::parse(got->body);
      if (job["state"] == "succeeded" || job["state"] == "failed") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (job["state"] != "succeeded") continue;
    if (!readout) {
      ledger.Add("acknowledged", reg, plus);
      ledger.Count("uploads");
      continue;
    }
    ledger.Count("read-outs");
    std::map<int, std::string> held;
    for (const auto& g : job["result"]["goods"]) held[g["plu"].get<int>()] = g["name"].get<std::string>();
    for (const int plu : before) {
      if (held[plu] != NameOf(plu)) {
        ledger.Fault("read-out " + job["id"].get<std::string>() + " of " + reg + " succeeded without acknowledged " +
                     std::to_string(plu) + " (it holds " + std::to_string(job["result"]["goods"].size()) + " goods)");
      }
    }
  }
}

class HubCrashTest : public HubTest {};

TEST_F(HubCrashTest, KilledAtRandomTheHubNeitherLeavesNorLosesAnything) {
  json registers = json::array();
  for (const char* reg : kRegisters) registers.push_back(Register(reg));
  json settings = {{"registers", registers}, {"queue_limit", 64}};
  const std::string dir = dir_.Path("hub");
  std::unique_ptr<HubProcess> hub = std::make_unique<HubProcess>(settings, dir);
  const int port = hub->Port();
  const std::string work_dir = fs::weakly_canonical(hub->WorkDir()).string();
  settings["listen"] = "127.0.0.1:" + std::to_string(port);

  // The tool's runs, orphaned by a kill, come to this process.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int orphans_caught = 0;
  Ledger ledger;
  std::atomic<int> next_plu{1};
  std::mt19937 random(20261214);
  int kills = 0;
  for (; kills < kKills; ++kills) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back(ClientLoop, port, static_cast<int>(random()), std::ref(next_plu), std::ref(ledger));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 900));
    const std::vector<pid_t> frozen = FreezeRuns(work_dir);
    hub->Kill();
    for (auto& c : clients) c.join();

    // A run the hub had going when it was killed comes to this process (the
    // subreaper) and must have been killed, not run on to its end once let go.
    for (const pid_t pid : frozen) {
      ::kill(pid, SIGCONT);
      int status = 0;
      pid_t got = 0;
      for (const auto until = Clock::now() + std::chrono::seconds(60); got == 0 && Clock::now() < until;) {
        got = ::waitpid(pid, &status, WNOHANG);
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(got, pid) << "after kill " << kills << " the run " << pid << " did not come to this process";
      ++orphans_caught;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "after kill " << kills << " the run " << pid << " ran on to its end (status " << status << ")";
    }

    // The tool's runs go with the hub.
    std::vector<std::string> orphans = ProcessesUnder(work_dir);
    for (const auto until = Clock::now() + std::chrono::seconds(10); !orphans.empty() && Clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      orphans = ProcessesUnder(work_dir);
    }
    ASSERT_TRUE(orphans.empty()) << "after kill " << kills << " the tool ran on: " << orphans[0];

    // The same port binds again, and the new life cleans up after the old
    // (the commands the old one left queued run now, in directories of
    // their own).
    const std::vector<std::string> before = RunDirectories(work_dir);
    ASSERT_NO_THROW(hub = std::make_unique<HubProcess>(settings, dir)) << "after kill " << kills;
    ASSERT_EQ(hub->Port(), port);
    for (const std::string& name : RunDirectories(work_dir)) {
      ASSERT_EQ(std::find(before.begin(), before.end(), name), before.end())
          << "after kill " << kills << " the run directory " << name << " stayed";
    }
  }
  hub.reset();
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);

  for (const auto& fault : ledger.Faults()) ADD_FAILURE() << fault;
  for (const char* reg : kRegisters) {
    const std::string dump = RunEmulatorCommand({"dump", "--db", Db(reg)});
    for (const int plu : ledger.Of("acknowledged", reg)) {
      const std::string line = "goods " + std::to_string(plu) + " name=\"" + NameOf(plu) + "\"";
      EXPECT_NE(dump.find(line + " "), std::string::npos) << reg << " lacks acknowledged goods " << plu;
    }
  }
  // The campaign did what it is for.
  EXPECT_GT(ledger.CountOf("uploads"), 0);
  EXPECT_GT(ledger.CountOf("read-outs"), 0);
  EXPECT_GT(orphans_caught, 0) << "no kill caught a run";
  std::cout << kills << " kills (" << orphans_caught << " with a run going), " << ledger.CountOf("uploads")
            << " uploads and " << ledger.CountOf("read-outs") << " read-outs acknowledged, " << next_plu - 1
            << " goods sent\n";
}

}  // namespace
}  // namespace varkel::testkit
