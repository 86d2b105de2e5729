// What a desired state promises, under crashes. Three emulated registers
// each get a new desired goods list, round after round, while the hub is
// killed with SIGKILL and started again on the same state_dir, and the
// registers' emulators are stopped and started again on the same port and
// database. The work is counted, not timed: a fixed number of rounds, and
// the kills and stops come at milestones of it (a write of the new list seen
// in the register's own request log), so that a slow build does as much as a
// fast one.
// After every start each desired state is there at the version last PUT; one
// still pending does not show nothing pending while its register lacks
// items (once the hub has verified the register, it has known its items); and an attempt the kill cut short is taken
// up at the start, not left to wait out a back-off: nothing failed on the
// register.
// At the end every register holds its last desired list, and its desired
// state says so: converged, verified after the last PUT. The audit rows of
// each item run from its first price to its last without a gap (a price the
// register held that no row names is a write the trail lost), name no price
// twice (each version gives every item a price of its own, so one price
// twice is one item written twice for one version), and every write the
// registers' logs show is in them, but for the writes of runs that a kill or
// a stop cut short before their read-back. A failure names the seed;
// VARKEL_CAMPAIGN_SEED=<n> plays the same choices again.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Campaign.h"
#include "HubFixture.h"
#include "Processes.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kRegisters = 3;
constexpr int kGoods = 24;   // on each register
constexpr int kRounds = 10;  // a new version on every register in each
constexpr int kKills = 6;    // in as many of the rounds
// Every goods write is answered this late: an apply of its 6 to 10 changed
// items is still writing when the kill that waited for its first write comes.
constexpr int kWriteDelayMs = 40;

// A price of its own for each version and item ("3.07": version 3, item 7);
// version 0 is what the register is seeded with.
std::string PriceOf(int version, int plu) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", version, plu);
  return text;
}

std::string NameOf(int plu) { return "G" + std::to_string(plu); }

// A member that is text, or "" (absent, null: a converged state's reason).
std::string Text(const json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

// A request the register's log shows ("[3] PLUIns id=5 -> status 0
// (fault: delay 40 ms)"): its connection, kind and status; nullopt for the
// log's other lines.
struct Logged {
  std::string connection, kind, status;
};
std::optional<Logged> Parse(const std::string& line) {
  const size_t close = line.find("] ");
  const size_t id = line.find(" id=");
  const size_t status = line.find(" -> status ");
  if (line.empty() || line[0] != '[' || close == std::string::npos || id == std::string::npos || id < close ||
      status == std::string::npos) {
    return std::nullopt;
  }
  const size_t code = status + 11;
  return Logged{line.substr(1, close - 1), line.substr(close + 2, id - close - 2),
                line.substr(code, line.find(' ', code) - code)};
}

// The goods writes the register carried out, by connection, in the order
// they came.
std::vector<std::string> WritesIn(const std::string& log) {
  std::vector<std::string> connections;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto logged = Parse(line);
    if (logged && logged->kind == "PLUIns" && logged->status == "0") connections.push_back(logged->connection);
  }
  return connections;
}

// The writes of a stretch of the log that a kill or a stop may have come
// between and their read-back: the last run's that wrote, unless as many
// goods reads came after them on other connections.
int UnreadWrites(const std::string& log) {
  std::string last;
  int writes = 0, reads_after = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto logged = Parse(line);
    if (!logged) continue;
    if (logged->kind == "PLUIns" && logged->status == "0") {
      if (logged->connection != last) writes = 0;
      last = logged->connection;
      ++writes;
      reads_after = 0;
    } else if (logged->kind == "PLURead" && logged->connection != last) {
      ++reads_after;
    }
  }
  return reads_after >= writes ? 0 : writes;
}

// One register of the campaign: its emulator (none while it is stopped),
// what its request log has shown, and the desired state last PUT.
struct Till {
  std::string id;
  std::string db;
  int port = 0;  // 0 until its first start picks one
  std::unique_ptr<EmulatorProcess> emulator;
  std::string log;                    // the request log of its lives, up to the last cut
  size_t cut = 0;                     // how much of the running life's log that holds
  int excused = 0;                    // writes of runs a kill or a stop came in, before their read-back
  std::map<int, std::string> prices;  // of the last desired state
  std::map<int, std::set<std::string>> desired_prices;  // every price a version asked of each item
  long long version = 0;
  std::string set_at;  // the hub's time of the last PUT

  void Start() {
    EmulatorProcess::Options options;
    options.tcp = false;
    options.extra_args = {"--tcp", "127.0.0.1:" + std::to_string(port), "--log", "--fault",
                          "PLUIns:*:delay=" + std::to_string(kWriteDelayMs)};
    emulator = std::make_unique<EmulatorProcess>(db, options);
    port = emulator->Port();
    cut = 0;
  }
  // Takes what the log has shown since the last cut. When a kill or a stop
  // has just come, the last run that wrote may not have read back what it
  // wrote, and may write it again in a later one.
  void Cut(bool cut_short = true) {
    const std::string said = emulator->Said();
    const std::string segment = said.substr(std::min(cut, said.size()));
    if (cut_short) excused += UnreadWrites(segment);
    log += segment;
    cut = said.size();
  }
  void Stop(bool kill) {
    if (kill) {
      emulator->Kill();
    } else {
      emulator->Stop();
    }
    Cut();
    emulator.reset();
  }
  bool Up() const { return emulator != nullptr; }
  // The number of goods writes its log has shown so far.
  size_t WritesSeen() const {
    return WritesIn(log).size() + (emulator ? WritesIn(emulator->Said().substr(cut)).size() : 0);
  }
  std::string Desired() const { return "/api/v1/registers/" + id + "/goods/desired"; }
};

class HubDesiredCrashTest : public HubTest {
 protected:
  // PUTs the next version of `till`'s list: 6 to 10 of its items get the
  // version's price.
  void PutNext(Till& till, httplib::Client& http, std::mt19937& random);
  // The desired state as the hub tells it now (null while it does not answer).
  static json Resource(httplib::Client& http, const Till& till, int wait = 0);
  // Kills the hub and waits until none of its runs is left.
  void KillHub(HubProcess& hub, const std::string& work_dir);
  // Waits until `till`'s register has carried out a goods write beyond the
  // first `seen` (false when none comes).
  static bool UntilWriting(const Till& till, size_t seen);
  // The desired states survived: each is there at the version last PUT,
  // one still pending shows what its register lacks, and an attempt the
  // kill interrupted is taken up again.
  static void CheckKept(httplib::Client& http, const std::vector<Till>& tills, const std::string& when);
  // The items of its last desired list the register does not hold as it
  // asks, each with what the register holds.
  static std::vector<std::string> Unheld(const Till& till);
  // The audit rows account for every price written, once each.
  static void CheckAudit(httplib::Client& http, const Till& till);
};

json HubDesiredCrashTest::Resource(httplib::Client& http, const Till& till, int wait) {
  const httplib::Result got = http.Get(till.Desired() + (wait > 0 ? "?wait=" + std::to_string(wait) : ""));
  if (!got || got->status != 200) return nullptr;
  return json::parse(got->body, nullptr, false);
}

void HubDesiredCrashTest::PutNext(Till& till, httplib::Client& http, std::mt19937& random) {
  std::vector<int> plus;
  for (int plu = 1; plu <= kGoods; ++plu) plus.push_back(plu);
  std::shuffle(plus.begin(), plus.end(), random);
  plus.resize(6 + random() % 5);
  const int version = static_cast<int>(till.version) + 1;
  for (const int plu : plus) {
    till.prices[plu] = PriceOf(version, plu);
    till.desired_prices[plu].insert(till.prices[plu]);
  }
  json goods = json::array();
  for (const auto& [plu, price] : till.prices) {
    goods.push_back({{"plu", plu}, {"name", NameOf(plu)}, {"price", price}, {"vat", 1}, {"group", 1}});
  }
  const std::string body = json{{"goods", goods}, {"delete_missing", false}}.dump();
  for (int n = 0; n < 100; ++n) {
    const httplib::Result put = http.Put(till.Desired(), body, "application/json");
    if (!put || put->status == 503) {
      std::this_thread::sleep_for(100ms);
      continue;
    }
    const json answer = json::parse(put->body, nullptr, false);
    ASSERT_EQ(put->status, 200) << till.id << " version " << version << ": " << put->body;
    ASSERT_TRUE(answer.is_object()) << put->body;
    EXPECT_EQ(answer.value("version", -1LL), version) << "each PUT of a new list is the next version: " << put->body;
    till.version = answer.value("version", -1LL);
    till.set_at = Text(answer, "set_at");
    return;
  }
  FAIL() << "the PUT of " << till.id << " version " << version << " was never answered";
}

void HubDesiredCrashTest::KillHub(HubProcess& hub, const std::string& work_dir) {
  const std::vector<pid_t> runs = ChildrenOf(hub.Pid());
  hub.Kill();
  for (const pid_t run : runs) {
    for (int n = 0; n < 2000; ++n) {
      const pid_t got = ::waitpid(run, nullptr, WNOHANG);
      if (got == run || (got < 0 && errno != ECHILD)) break;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::vector<std::string> left = ProcessesUnder(work_dir);
  for (int n = 0; n < 500 && !left.empty(); ++n) {
    std::this_thread::sleep_for(20ms);
    left = ProcessesUnder(work_dir);
  }
  ASSERT_TRUE(left.empty()) << "the tool ran on after the hub: " << left[0];
}

bool HubDesiredCrashTest::UntilWriting(const Till& till, size_t seen) {
  for (int n = 0; n < 6000; ++n) {
    if (till.WritesSeen() > seen) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void HubDesiredCrashTest::CheckKept(httplib::Client& http, const std::vector<Till>& tills, const std::string& when) {
  std::vector<std::string> lost, waiting, unseen;
  bool waited = false;  // the start has had its chance
  for (const Till& till : tills) {
    // Read before the resource: while that is pending, nothing has written
    // to the register since.
    const size_t differing = Unheld(till).size();
    json desired = Resource(http, till);
    if (!desired.is_object() || desired.value("version", -1LL) != till.version) {
      lost.push_back(till.id + " at version " + std::to_string(till.version) + ": " + desired.dump());
      continue;
    }
    // Once verified holding a list, the hub has known the register's items:
    // zeros say nothing is pending (counts it cannot give would be null).
    json& pending = desired["pending"];
    if (Text(desired, "state") == "pending" && differing > 0 && desired["last_verified"].is_string() &&
        pending["add"] == 0 && pending["change"] == 0 && pending["delete"] == 0) {
      unseen.push_back(till.id + " differs on " + std::to_string(differing) + " items: " + desired.dump());
    }
    // An attempt the kill cut short failed nothing on the register: the
    // hub's start takes it up again, rather than a back-off.
    if (!till.Up() || Text(desired, "reason") != "retry_wait" || !desired["job"].is_string()) continue;
    const httplib::Result job = http.Get("/api/v1/jobs/" + desired["job"].get<std::string>());
    json ended = job && job->status == 200 ? json::parse(job->body, nullptr, false) : json();
    if (!ended.is_object() || !ended["failure"].is_object() || Text(ended["failure"], "kind") != "interrupted") {
      continue;
    }
    json later = Resource(http, till, waited ? 0 : 5);
    waited = true;
    if (later.is_object() && Text(later, "reason") == "retry_wait" &&
        later["next_attempt"] == desired["next_attempt"]) {
      waiting.push_back(till.id + ": " + later.dump());
    }
  }
  Report(when + ", desired states not kept", lost);
  Report(when + ", attempts cut short by the kill left waiting for a back-off", waiting);
  Report(when + ", desired states pending with nothing pending while their register differs", unseen);
}

std::vector<std::string> HubDesiredCrashTest::Unheld(const Till& till) {
  const std::string dump = RunEmulatorCommand({"dump", "--db", till.db});
  std::vector<std::string> wrong;
  for (const auto& [plu, price] : till.prices) {
    const std::string item = "goods " + std::to_string(plu) + " name=\"" + NameOf(plu) + "\" barcode=\"\" price=";
    const size_t at = dump.find(item);
    const std::string line = at == std::string::npos ? "" : dump.substr(at, dump.find('\n', at) - at);
    if (line.find(item + price + " ") == std::string::npos || line.find(" group=1 vat=1 ") == std::string::npos) {
      wrong.push_back(till.id + " item " + std::to_string(plu) + " wanted at " + price + ": " +
                      (line.empty() ? "missing" : line));
    }
  }
  return wrong;
}

void HubDesiredCrashTest::CheckAudit(httplib::Client& http, const Till& till) {
  const httplib::Result got = http.Get("/api/v1/audit?register=" + till.id + "&limit=1000");
  ASSERT_TRUE(got && got->status == 200) << (got ? got->body : "no answer");
  const json rows = json::parse(got->body, nullptr, false)["audit"];
  ASSERT_TRUE(rows.is_array()) << got->body;
  std::map<int, std::string> held;  // each item's price as the rows so far leave it
  for (int plu = 1; plu <= kGoods; ++plu) held[plu] = PriceOf(0, plu);
  std::set<std::pair<int, std::string>> written;
  std::vector<std::string> gaps, twice, strange;
  int audited = 0;         // the rows of a price: one each write
  for (json row : rows) {  // a copy: a member it lacks reads as null
    // The quantity kind the hub learns of an item with its first write.
    if (Text(row, "field") == "whole_quantities") continue;
    const int plu = row.value("plu", -1);
    const std::string old_price = row["old"].is_string() ? row["old"].get<std::string>() : "null";
    const std::string new_price = row["new"].is_string() ? row["new"].get<std::string>() : "null";
    const std::string named = "item " + std::to_string(plu) + " " + old_price + " -> " + new_price + " (job " +
                              Text(row, "job") + ", " + Text(row, "time") + ")";
    const auto asked = till.desired_prices.find(plu);
    if (Text(row, "field") != "price" || asked == till.desired_prices.end() || !asked->second.count(new_price)) {
      strange.push_back(named + ", field " + Text(row, "field"));
      continue;
    }
    if (old_price != held[plu]) gaps.push_back(named + ": the rows before left it at " + held[plu]);
    if (!written.emplace(plu, new_price).second) twice.push_back(named);
    held[plu] = new_price;
    ++audited;
  }
  for (const auto& [plu, price] : till.prices) {
    if (held[plu] != price) {
      gaps.push_back("item " + std::to_string(plu) + ": the last row leaves it at " + held[plu] + ", it holds " +
                     price);
    }
  }
  Report(till.id + ", audit rows of no price this campaign asked for", strange);
  Report(till.id + ", prices the register held that no audit row names", gaps, 8);
  Report(till.id + ", items written twice for one version, each time to the end of its run", twice);
  // Every write the register carried out is a row, but for those of the runs
  // cut short (their rows may never have been made, and what they wrote may
  // be written again); and no row without its write.
  const int writes = static_cast<int>(WritesIn(till.log).size());
  EXPECT_GE(writes, audited) << till.id << ": audit rows of writes its register never carried out";
  EXPECT_LE(writes, audited + till.excused)
      << till.id << ": " << writes << " goods writes, " << audited << " audit rows, " << till.excused
      << " writes of runs cut short: items were written again that already held their desired price";
  std::cout << "  " << till.id << ": version " << till.version << ", " << writes << " goods writes, " << audited
            << " audit rows, " << till.excused << " writes of runs cut short\n";
}

TEST_F(HubDesiredCrashTest, KilledAndCutOffAtRandomEveryRegisterConvergesOnItsLastListWritingNothingTwice) {
  const unsigned seed = CampaignSeed(20270103u);
  SCOPED_TRACE("VARKEL_CAMPAIGN_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<Till> tills(kRegisters);
  json registers = json::array();
  for (int r = 0; r < kRegisters; ++r) {
    Till& till = tills[r];
    till.id = "till-" + std::to_string(r + 1);
    till.db = Db(till.id);
    for (int plu = 1; plu <= kGoods; ++plu) {
      till.prices[plu] = PriceOf(0, plu);
      RunEmulatorCommand({"add-plu", "--db", till.db, "--plu", std::to_string(plu), "--name", NameOf(plu), "--price",
                          till.prices[plu], "--vat", "1", "--group", "1"});
    }
    till.Start();
    registers.push_back({{"id", till.id},
                         {"model", "neo"},
                         {"link", "LAN"},
                         {"host", "127.0.0.1"},
                         {"tcp_port", till.port},
                         {"timeout", 3000}});
  }
  // A register started again is seen within a second.
  json settings = {
      {"registers", registers}, {"kept_jobs", 100000}, {"probe_seconds", 1}, {"state_dir", dir_.Path("state")}};
  const std::string dir = dir_.Path("hub");
  auto hub = std::make_unique<HubProcess>(settings, dir);
  settings["listen"] = "127.0.0.1:" + std::to_string(hub->Port());
  const std::string work_dir = fs::weakly_canonical(hub->WorkDir()).string();
  const Subreaper subreaper;
  httplib::Client http("127.0.0.1", hub->Port());
  http.set_connection_timeout(2s);
  http.set_read_timeout(60s);

  std::vector<int> rounds(kRounds);
  for (int n = 0; n < kRounds; ++n) rounds[n] = n;
  std::shuffle(rounds.begin(), rounds.end(), random);
  const std::set<int> kill_rounds(rounds.begin(), rounds.begin() + kKills);
  int kills = 0, stops = 0, missed = 0;
  int down = -1;  // the till whose emulator is stopped, if any
  for (int round = 0; round < kRounds && !HasFatalFailure(); ++round) {
    // Now and then a register goes off before its new list comes, and
    // comes back a round later.
    const bool back = down >= 0;
    if (down < 0 && random() % 3 == 0) {
      down = static_cast<int>(random() % kRegisters);
      tills[down].Stop(random() % 2 == 0);
      ++stops;
    }
    std::vector<size_t> seen;
    for (Till& till : tills) seen.push_back(till.WritesSeen());
    for (Till& till : tills) PutNext(till, http, random);
    if (HasFatalFailure()) break;
    if (back) {
      tills[down].Start();
      down = -1;
    }
    // The kill, or a register's stop, comes in an apply's writes (or soon
    // after them, in its read-back).
    const bool kill = kill_rounds.count(round) > 0;
    const bool cut_off = !kill && down < 0 && random() % 3 == 0;
    if (!kill && !cut_off) continue;
    std::vector<int> up;
    for (int r = 0; r < kRegisters; ++r) {
      if (tills[r].Up()) up.push_back(r);
    }
    const int target = up[random() % up.size()];
    if (!UntilWriting(tills[target], seen[target])) ++missed;
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % (12 * kWriteDelayMs)));
    if (cut_off) {
      tills[target].Stop(random() % 2 == 0);
      down = target;
      ++stops;
      continue;
    }
    KillHub(*hub, work_dir);
    if (HasFatalFailure()) break;
    ++kills;
    for (Till& till : tills) {
      if (till.Up()) till.Cut();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
    ASSERT_NO_THROW(hub = std::make_unique<HubProcess>(settings, dir)) << "after kill " << kills;
    CheckKept(http, tills, "after kill " + std::to_string(kills));
  }
  if (down >= 0) tills[down].Start();
  ASSERT_FALSE(HasFatalFailure());

  // Every register converges on its last list, and is verified holding it
  // after that list came.
  std::vector<std::string> unconverged;
  for (const Till& till : tills) {
    json desired = Resource(http, till);
    for (int n = 0; n < 60; ++n) {
      if (desired.is_object() && Text(desired, "state") == "converged" &&
          desired.value("version", -1LL) == till.version && desired["last_verified"].is_string() &&
          desired["last_verified"].get<std::string>() >= till.set_at) {
        break;
      }
      desired = Resource(http, till, 10);
    }
    const bool converged =
        desired.is_object() && Text(desired, "state") == "converged" && desired.value("version", -1LL) == till.version;
    if (!converged) {
      unconverged.push_back(till.id + " at version " + std::to_string(till.version) + ": " + desired.dump());
      continue;
    }
    EXPECT_TRUE(desired["last_verified"].is_string() && desired["last_verified"].get<std::string>() >= till.set_at)
        << till.id << " set at " << till.set_at << ": " << desired.dump();
    EXPECT_EQ(desired["pending"], json({{"add", 0}, {"change", 0}, {"delete", 0}})) << desired.dump();
    EXPECT_TRUE(desired["reason"].is_null()) << desired.dump();
  }
  Report("desired states that did not converge", unconverged);
  std::cout << kills << " kills, " << stops << " registers stopped, " << kRounds << " versions each, seed " << seed
            << "\n";
  for (Till& till : tills) {
    till.Cut(false);
    Report(till.id + " does not hold its last desired list", Unheld(till), 8);
    CheckAudit(http, till);
  }
  int excused = 0;
  for (const Till& till : tills) excused += till.excused;
  // The campaign did what it is for.
  EXPECT_EQ(kills, kKills);
  EXPECT_EQ(missed, 0) << "a kill or a stop waited for a write that never came";
  EXPECT_GT(excused, 0) << "no kill or stop caught an apply writing";
}

}  // namespace
}  // namespace varkel::testkit
