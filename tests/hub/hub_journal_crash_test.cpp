// What the hub's journal promises, under crashes. One hub with three
// emulated registers and one state_dir takes uploads and read-outs from
// several clients (some uploads with an Idempotency-Key, sent again with the
// same key after a dropped connection or a refused connect) and is killed
// with SIGKILL in the midst of them, alone or, as a power cut would,
// together with its runs of the tool, then started again on the same
// state_dir. The campaign's work is counted, not timed, so that a slow build
// does as much as a fast one: each client sends a fixed number of requests,
// and the kills come as the clients pass milestones of them, each while an
// upload of the killer's own, to a slow fourth register, is known to be
// running.
// After every start and at the end: every job a client was given is there
// under its id; no key has two jobs; no job runs twice (each upload writes
// goods of its own, which the client marks in the register once the job has
// finished: a second run would undo the mark); a succeeded upload's goods
// are in the register; the jobs of a register start in the order they came;
// every job ends. A failure names the seed; VARKEL_CAMPAIGN_SEED=<n> plays
// the same choices again (the threads' timing is the system's).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Campaign.h"
#include "HubFixture.h"
#include "Ledger.h"
#include "Processes.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kKills = 10;
constexpr int kClients = 4;
constexpr int kRequestsEach = 150;                    // by each client
const char* const kRegisters[] = {"r1", "r2", "r3"};  // the clients'
// The killer's: every goods write is answered this late, so that an upload
// of three goods seen running is still running when the kill comes.
const char* const kSlowRegister = "slow";
constexpr int kSlowWriteMs = 300;

enum class Kill { kHubAlone, kPowerCut };

std::string NameOf(int plu) { return "K" + std::to_string(plu); }

// Milliseconds since the epoch of the hub's ISO times ("2026-12-14T22:05:01.123Z").
long long MillisecondsOf(const std::string& iso) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &y, &mo, &d, &h, &mi, &s, &ms) != 7) return -1;
  const std::chrono::sys_days day{std::chrono::year{y} / mo / d};
  return std::chrono::duration_cast<std::chrono::milliseconds>(day.time_since_epoch()).count() +
         ((h * 60LL + mi) * 60 + s) * 1000 + ms;
}

// A job a client was given (202, or 200 for a key it had sent before).
struct Accepted {
  std::string id;
  std::string reg;
  std::string key;        // empty: none
  std::vector<int> plus;  // empty: a read-out
};

// The jobs the clients were given, and the job each key was answered with.
class JobBook {
 public:
  void Accept(const Accepted& job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(job);
  }
  std::vector<Accepted> Jobs() {
    std::lock_guard lock(mutex_);
    return jobs_;
  }
  // The other job `key` was answered with before, if any.
  std::optional<std::string> KeyAnswered(const std::string& key, const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto [known, fresh] = ids_of_keys_.emplace(key, id);
    return fresh || known->second == id ? std::nullopt : std::optional(known->second);
  }

 private:
  std::mutex mutex_;
  std::vector<Accepted> jobs_;
  std::map<std::string, std::string> ids_of_keys_;
};

// Sends a whole request and hangs up without reading the answer, as a
// client whose connection drops after sending does.
void SendAndHangUp(int port, const std::string& target, const std::string& body, const std::string& key) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    const std::string request =
        "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nIdempotency-Key: " + key +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }
  ::close(fd);
}

// The campaign's shared state: the hub's port, the registers' databases,
// the ledger and when to stop.
struct Stand {
  int port = 0;
  std::map<std::string, std::string> dbs;
  Ledger ledger;
  JobBook book;
  std::atomic<int> next_plu{1};
  std::atomic<int> requests_begun{0};
  std::atomic<int> clients_done{0};
  std::atomic<bool> stop{false};  // the campaign ends early: leave whatever is under way
};

// An upload the client has been given a job for, with the goods it sends.
struct UploadSent {
  std::string id;
  std::string reg;
  std::string key;
  std::string body;
  std::vector<int> plus;
};

class CampaignClient {
 public:
  CampaignClient(Stand& stand, int number, unsigned seed)
      : stand_(stand), number_(number), random_(seed), http_("127.0.0.1", stand.port) {
    http_.set_connection_timeout(2s);
    http_.set_read_timeout(30s);
  }

  void Run() {
    for (int n = 0; n < kRequestsEach && !stand_.stop; ++n) {
      ++stand_.requests_begun;
      const std::string reg = kRegisters[random_() % 3];
      switch (random_() % 5) {
        case 0: ReadOut(reg); break;
        case 1:
        case 2: Upload(reg, true); break;
        default: Upload(reg, false);
      }
    }
    ++stand_.clients_done;
  }

  // Sends an upload of `goods` new goods and gives its job, without
  // following it.
  std::optional<UploadSent> StartUpload(const std::string& reg, bool keyed, int goods_count) {
    UploadSent sent{"", reg, "", "", {}};
    json goods = json::array();
    for (int n = goods_count; n > 0; --n) {
      sent.plus.push_back(stand_.next_plu++);
      goods.push_back(
          {{"plu", sent.plus.back()}, {"name", NameOf(sent.plus.back())}, {"price", "1.23"}, {"vat", 1}, {"group", 0}});
    }
    sent.key = keyed ? "c" + std::to_string(number_) + "-" + std::to_string(++sent_) : "";
    sent.body = json{{"goods", goods}}.dump();
    const auto id = Submit(reg, sent.body, sent.key);
    if (!id) return std::nullopt;
    sent.id = *id;
    stand_.book.Accept({sent.id, reg, sent.key, sent.plus});
    return sent;
  }

  // Follows the upload to its end and checks what it left.
  void EndUpload(const UploadSent& sent) {
    const json job = Finish(sent.id);
    if (job.is_null()) return;
    const std::string kind = job["failure"].is_object() ? job["failure"].value("kind", "") : "";
    stand_.ledger.Count(job["state"] == "succeeded" ? "uploads succeeded" : "uploads failed (" + kind + ")");
    if (job["state"] == "succeeded") {
      CheckHeld(sent.reg, sent.id, sent.plus);
      stand_.ledger.Add("acknowledged", sent.reg, sent.plus);
    }
    MarkDone(sent.reg, sent.plus);
    // The same key once more, finished job or not, gets that job.
    if (!sent.key.empty() && random_() % 2 == 0) {
      const auto again = Submit(sent.reg, sent.body, sent.key);
      if (again && *again != sent.id) {
        stand_.ledger.Fault("key " + sent.key + " gave " + sent.id + ", then " + *again);
      }
    }
  }

  // The job's state as the hub tells it now ("" when it does not answer).
  std::string StateOf(const std::string& id) {
    const httplib::Result got = http_.Get("/api/v1/jobs/" + id);
    const json job = got ? json::parse(got->body, nullptr, false) : json();
    return job.is_object() ? job.value("state", "") : "";
  }

 private:
  static std::string Goods(const std::string& reg) { return "/api/v1/registers/" + reg + "/goods"; }

  // A keyed command is sent until the hub answers it, with the same key
  // whatever became of the attempts before; an unkeyed one once.
  std::optional<std::string> Submit(const std::string& reg, const std::string& body, const std::string& key) {
    const httplib::Headers headers = key.empty() ? httplib::Headers{} : httplib::Headers{{"Idempotency-Key", key}};
    if (!key.empty() && random_() % 4 == 0) {
      SendAndHangUp(stand_.port, Goods(reg), body, key);
      stand_.ledger.Count("keyed requests hung up on");
    }
    for (const auto until = Clock::now() + 120s; Clock::now() < until;) {
      if (stand_.stop) return std::nullopt;
      const httplib::Result answer = http_.Post(Goods(reg), headers, body, "application/json");
      if (!answer && key.empty()) {
        stand_.ledger.Count("unkeyed uploads left unanswered");
        return std::nullopt;
      }
      if (!answer || answer->status == 429 || answer->status == 503) {
        if (!answer) stand_.ledger.Count("keyed requests sent again after no answer");
        std::this_thread::sleep_for(50ms);
        continue;
      }
      return Taken(reg, key, *answer);
    }
    stand_.ledger.Fault("key " + key + " was never taken within 120 s");
    return std::nullopt;
  }

  std::optional<std::string> Taken(const std::string& reg, const std::string& key, const httplib::Response& answer) {
    const json job = json::parse(answer.body, nullptr, false);
    const bool again = answer.status == 200 && !key.empty();
    if ((answer.status != 202 && !again) || !job.is_object() || !job.contains("id")) {
      stand_.ledger.Fault("a command to " + reg + " answered " + std::to_string(answer.status) + ": " + answer.body);
      return std::nullopt;
    }
    const std::string id = job["id"];
    if (answer.get_header_value("Location") != "/api/v1/jobs/" + id) {
      stand_.ledger.Fault("job " + id + " answered with Location " + answer.get_header_value("Location"));
    }
    if (again) stand_.ledger.Count("keyed requests answered with their job");
    if (const auto other = key.empty() ? std::nullopt : stand_.book.KeyAnswered(key, id)) {
      stand_.ledger.Fault("key " + key + " has two jobs: " + *other + " and " + id);
    }
    return id;
  }

  // The job once finished; null if it could not be followed to its end.
  json Finish(const std::string& id) {
    for (const auto until = Clock::now() + 150s; Clock::now() < until;) {
      if (stand_.stop) return nullptr;
      // A finished job comes with the status of its outcome, 503 too.
      const httplib::Result got = http_.Get("/api/v1/jobs/" + id + "?wait=5");
      const json job = got ? json::parse(got->body, nullptr, false) : json();
      if (job.is_object() && (job.value("state", "") == "succeeded" || job.value("state", "") == "failed")) return job;
      if (got && got->status == 404) {
        stand_.ledger.Fault("job " + id + " was lost: " + got->body);
        return nullptr;
      }
      if (!got || got->status == 503) std::this_thread::sleep_for(50ms);  // the hub is down, or busy
    }
    stand_.ledger.Fault("job " + id + " did not finish within 150 s");
    return nullptr;
  }

  void Upload(const std::string& reg, bool keyed) {
    if (const auto sent = StartUpload(reg, keyed, 1 + static_cast<int>(random_() % 3))) EndUpload(*sent);
  }

  // A succeeded upload's goods are in the register as it sent them (group
  // 0: not yet marked).
  void CheckHeld(const std::string& reg, const std::string& id, const std::vector<int>& plus) {
    const std::string dump = RunEmulatorCommand({"dump", "--db", stand_.dbs.at(reg)});
    for (const int plu : plus) {
      const std::string line =
          "goods " + std::to_string(plu) + " name=\"" + NameOf(plu) + "\" barcode=\"\" price=1.23 ";
      const size_t at = dump.find(line);
      if (at == std::string::npos || dump.find(" group=0 ", at) > dump.find('\n', at)) {
        stand_.ledger.Fault("upload " + id + " succeeded, but " + reg + " does not hold goods " + std::to_string(plu));
      }
    }
  }

  // Group 7 on a finished upload's goods: a second run of it would put 0 back.
  void MarkDone(const std::string& reg, const std::vector<int>& plus) {
    for (const int plu : plus) {
      RunEmulatorCommand({"add-plu", "--db", stand_.dbs.at(reg), "--plu", std::to_string(plu), "--name", NameOf(plu),
                          "--price", "1.23", "--vat", "1", "--group", "7"});
    }
    stand_.ledger.Add("marked", reg, plus);
  }

  void ReadOut(const std::string& reg) {
    const std::set<int> before = stand_.ledger.Of("acknowledged", reg);
    const httplib::Result answer = http_.Get(Goods(reg));
    if (!answer || answer->status == 429 || answer->status == 503) {
      std::this_thread::sleep_for(20ms);
      return;
    }
    const auto id = Taken(reg, "", *answer);
    if (!id) return;
    stand_.book.Accept({*id, reg, "", {}});
    const json job = Finish(*id);
    if (job.is_null() || job["state"] != "succeeded") return;
    stand_.ledger.Count("read-outs succeeded");
    std::set<int> held;
    for (const auto& g : job["result"]["goods"]) {
      if (g["name"] == NameOf(g["plu"].get<int>())) held.insert(g["plu"].get<int>());
    }
    for (const int plu : before) {
      if (!held.count(plu)) {
        stand_.ledger.Fault("read-out " + *id + " of " + reg + " succeeded without acknowledged goods " +
                            std::to_string(plu));
      }
    }
  }

  Stand& stand_;
  int number_;
  std::mt19937 random_;
  httplib::Client http_;
  int sent_ = 0;
};

class HubJournalCrashTest : public HubTest {
 protected:
  void Campaign(Kill how);

  // Kills the hub as `how` says and waits until none of its runs is left.
  void KillHub(Kill how, HubProcess& hub, const std::string& work_dir);
  // Each of these jobs a client was given is there under its id, for its
  // register.
  void CheckJobsKept(HubClient& client, const std::vector<Accepted>& jobs, const std::string& when);
  // The jobs of each register started in the order they came (those that
  // came at least 50 ms apart: the hub's times have milliseconds, and two
  // callers' requests race).
  void CheckOrder(const std::vector<json>& jobs);
};

void HubJournalCrashTest::KillHub(Kill how, HubProcess& hub, const std::string& work_dir) {
  std::vector<pid_t> runs;
  if (how == Kill::kPowerCut) {
    // Everything stops in the same instant, then goes: no run of the tool
    // outlives the hub by the time its own death takes to reach it.
    Freeze(hub.Pid());
    for (const pid_t run : ChildrenOf(hub.Pid())) {
      if (Freeze(run)) runs.push_back(run);
    }
    for (const pid_t run : runs) ::kill(run, SIGKILL);
  } else {
    runs = ChildrenOf(hub.Pid());
  }
  hub.Kill();
  // Its runs come to this process (the subreaper) to be reaped.
  for (const pid_t run : runs) {
    for (const auto until = Clock::now() + 10s; Clock::now() < until;) {
      const pid_t got = ::waitpid(run, nullptr, WNOHANG);
      if (got == run || (got < 0 && errno != ECHILD)) break;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::vector<std::string> left = ProcessesUnder(work_dir);
  for (const auto until = Clock::now() + 10s; !left.empty() && Clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    left = ProcessesUnder(work_dir);
  }
  ASSERT_TRUE(left.empty()) << "the tool ran on after the hub: " << left[0];
}

void HubJournalCrashTest::CheckJobsKept(HubClient& client, const std::vector<Accepted>& jobs, const std::string& when) {
  std::vector<std::string> missing;
  for (const Accepted& job : jobs) {
    const Answer a = client.Get("/api/v1/jobs/" + job.id);
    if (a.status != 200 || a.body.value("id", "") != job.id || a.body.value("register", "") != job.reg) {
      missing.push_back("job " + job.id + " of " + job.reg + " answered " + std::to_string(a.status) + ": " + a.raw);
    }
  }
  Report(when + ", jobs not kept", missing);
}

void HubJournalCrashTest::CheckOrder(const std::vector<json>& jobs) {
  std::vector<std::string> overtaken;
  std::set<std::string> registers;
  for (const json& job : jobs) {
    if (job.is_object()) registers.insert(job.value("register", ""));
  }
  for (const std::string& reg : registers) {
    std::vector<std::pair<long long, long long>> times;  // created, started
    for (const json& job : jobs) {
      if (job.is_object() && job.value("register", "") == reg && job["started"].is_string()) {
        times.emplace_back(MillisecondsOf(job["created"]), MillisecondsOf(job["started"]));
      }
    }
    std::sort(times.begin(), times.end());
    for (size_t later = 0; later < times.size(); ++later) {
      for (size_t earlier = 0; earlier < later && times[earlier].first + 50 <= times[later].first; ++earlier) {
        if (times[earlier].second > times[later].second) {
          overtaken.push_back(reg + ": created at " + std::to_string(times[later].first) +
                              ", started before one created at " + std::to_string(times[earlier].first));
        }
      }
    }
  }
  Report("jobs that overtook older ones", overtaken);
}

// The clients, started on a stand and joined on every way out of the
// campaign: when it ends early they are told to leave what they do.
class Clients {
 public:
  Clients(Stand& stand, std::mt19937& random) : stand_(stand) {
    for (int c = 0; c < kClients; ++c) {
      threads_.emplace_back([&stand, c, s = static_cast<unsigned>(random())] { CampaignClient(stand, c, s).Run(); });
    }
  }
  ~Clients() {
    stand_.stop = true;
    Join();
  }
  Clients(const Clients&) = delete;
  Clients& operator=(const Clients&) = delete;

  void Join() {
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  Stand& stand_;
  std::vector<std::thread> threads_;
};

void HubJournalCrashTest::Campaign(Kill how) {
  const unsigned seed = CampaignSeed(20261214u);
  SCOPED_TRACE("VARKEL_CAMPAIGN_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  Stand stand;
  json registers = json::array();
  for (const char* reg : kRegisters) {
    registers.push_back(Register(reg));
    stand.dbs[reg] = Db(reg);
  }
  registers.push_back(Slow(kSlowRegister, kSlowWriteMs));
  stand.dbs[kSlowRegister] = Db(kSlowRegister);
  json settings = {
      {"registers", registers}, {"queue_limit", 64}, {"kept_jobs", 100000}, {"state_dir", dir_.Path("state")}};
  const std::string dir = dir_.Path("hub");
  auto hub = std::make_unique<HubProcess>(settings, dir);
  stand.port = hub->Port();
  settings["listen"] = "127.0.0.1:" + std::to_string(stand.port);
  const std::string work_dir = fs::weakly_canonical(hub->WorkDir()).string();
  const Subreaper subreaper;

  HubClient checker(stand.port);
  // The killer's own uploads, each known running when its kill comes.
  CampaignClient killer(stand, kClients, static_cast<unsigned>(random()));
  Clients clients(stand, random);
  int kills = 0;
  size_t checked = 0;  // the jobs checked after an earlier start
  for (; kills < kKills && !HasFatalFailure(); ++kills) {
    const int due = (kills + 1) * kClients * kRequestsEach / (kKills + 1);
    while (stand.requests_begun < due && stand.clients_done < kClients) std::this_thread::sleep_for(5ms);
    const auto probe = killer.StartUpload(kSlowRegister, false, 3);
    for (int n = 0; probe && n < 6000 && killer.StateOf(probe->id) != "running"; ++n) {
      std::this_thread::sleep_for(10ms);
    }
    // Somewhere in its first goods write.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % (kSlowWriteMs / 2)));
    KillHub(how, *hub, work_dir);
    if (HasFatalFailure()) break;
    // Down a while: the clients' connects are refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
    const std::string when = "after kill " + std::to_string(kills + 1);
    ASSERT_NO_THROW(hub = std::make_unique<HubProcess>(settings, dir)) << when;
    // The jobs given since the last start, and a sample of the older ones
    // (all of them are checked at the end).
    std::vector<Accepted> jobs = stand.book.Jobs();
    std::vector<Accepted> sample(jobs.begin() + static_cast<std::ptrdiff_t>(std::min(checked, jobs.size())),
                                 jobs.end());
    for (size_t n = 0; n < 100 && checked > 0; ++n) sample.push_back(jobs[random() % checked]);
    checked = jobs.size();
    CheckJobsKept(checker, sample, when);
    if (probe) killer.EndUpload(*probe);
  }
  clients.Join();

  // Every job ends, and nothing runs after the last one a client saw end.
  for (const auto until = Clock::now() + 60s; Clock::now() < until;) {
    const Answer a = checker.Get("/api/v1/registers");
    bool idle = true;
    for (const auto& r : a.body["registers"]) idle = idle && r["queue_length"] == 0 && r["running_job"].is_null();
    if (idle) break;
    std::this_thread::sleep_for(100ms);
  }
  const std::vector<Accepted> jobs = stand.book.Jobs();
  CheckJobsKept(checker, jobs, "at the end");
  std::vector<json> finished;
  std::vector<std::string> unfinished;
  for (const Accepted& job : jobs) {
    const Answer a = checker.Get("/api/v1/jobs/" + job.id);
    const std::string state = a.body.is_object() ? a.body.value("state", "") : "";
    if (state != "succeeded" && state != "failed") unfinished.push_back("job " + job.id + ": " + a.raw);
    finished.push_back(a.body);
  }
  Report("jobs that did not end", unfinished);
  CheckOrder(finished);
  hub.reset();

  Report("what the clients saw go wrong", stand.ledger.Faults());
  std::vector<std::string> rewritten;
  for (const auto& [reg, db] : stand.dbs) {
    const std::string dump = RunEmulatorCommand({"dump", "--db", db});
    for (const int plu : stand.ledger.Of("marked", reg)) {
      const size_t at = dump.find("goods " + std::to_string(plu) + " name=");
      if (at == std::string::npos || dump.find(" group=7 ", at) > dump.find('\n', at)) {
        rewritten.push_back(reg + ": goods " + std::to_string(plu));
      }
    }
  }
  Report("goods written again after their upload had finished", rewritten);
  auto count = [&](const std::string& what) { return stand.ledger.CountOf(what); };
  // The campaign did what it is for.
  EXPECT_GT(count("uploads succeeded"), 0);
  EXPECT_GT(count("read-outs succeeded"), 0);
  EXPECT_GT(count("uploads failed (interrupted)"), 0) << "no kill caught an upload running";
  EXPECT_GT(count("keyed requests answered with their job"), 0);
  std::cout << kills << " kills, " << stand.book.Jobs().size() << " jobs, " << stand.next_plu - 1
            << " goods sent, seed " << seed << "\n";
  for (const auto& [what, n] : stand.ledger.Counts()) std::cout << "  " << what << ": " << n << "\n";
}

TEST_F(HubJournalCrashTest, KilledAtRandomTheHubKeepsEveryJobAndRunsNoneTwice) { Campaign(Kill::kHubAlone); }

TEST_F(HubJournalCrashTest, APowerCutOfTheHubAndItsRunsKeepsEveryJobAndRunsNoneTwice) { Campaign(Kill::kPowerCut); }

}  // namespace
}  // namespace varkel::testkit
