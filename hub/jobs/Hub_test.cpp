#include "jobs/Hub.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "base/StandInTool.h"
#include "jobs/CommandTable.h"
#include "base/Refused.h"
#include "exchange/Records.h"
#include "store/KnownState.h"
#include "store/SyncRecords.h"
#include "support/SmallDisk.h"
#include "support/TcpListener.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A hub whose tool is a stand-in: every read-out gives the same price list,
// and a register on TCP port 1 ("held") waits while the test holds it.
class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hub-hub-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    settings_ = StandInToolSettings(dir_,
                                    "if [ \"$4\" = 1 ]; then while [ -e " + Hold() +
                                        " ]; do sleep 0.02; done; fi\n"
                                        "cp " +
                                        (dir_ / "readout.txt").string() + " \"$7\"\n",
                                    {{"held", 1}, {"free", 2}});
    PriceList(1);
  }
  void TearDown() override {
    Release();
    hub_.reset();
    fs::remove_all(dir_);
  }

  // The read-out every run gives: `goods` lines of about 100 bytes.
  void PriceList(int goods) {
    std::ofstream out(dir_ / "readout.txt", std::ios::binary);
    for (int plu = 1; plu <= goods; ++plu) {
      out << "\"" << plu << "\",\"Towar numer " << plu << " z dluga nazwa\",\"590000000" << plu
          << "\",\"12.34\",\"\",\"\",\"1\",\"0\",\"1\",\"2\",\"0\"\r\n";
    }
  }
  std::string Hold() const { return (dir_ / "hold").string(); }
  void HoldTheHeldRegister() { std::ofstream(Hold()) << "x"; }
  void Release() { fs::remove(Hold()); }

  Hub& Start() {
    hub_ = std::make_unique<Hub>(settings_);
    return *hub_;
  }
  std::string ReadOut(const std::string& register_id) {
    ToolRequest request;
    request.arguments = {"3", kExchangeFile};
    request.read_output = true;
    return hub_->Submit(register_id, kPriceList, request)["id"];
  }
  // The job's state once it is not `from` any more (or after 20 s).
  std::string StateAfter(const std::string& id, const std::string& from) {
    for (int i = 0; i < 2000; ++i) {
      const auto job = hub_->JobJson(id);
      if (!job) return "forgotten";
      if ((*job)["state"] != from) return (*job)["state"];
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return from;
  }
  json Finished(const std::string& id) {
    StateAfter(id, "queued");
    StateAfter(id, "running");
    return hub_->JobJson(id).value_or(json());
  }
  bool Known(const std::string& id) { return hub_->JobJson(id).has_value(); }
  // Whether the hub refuses new commands as a stopping one does.
  bool Stopping() {
    try {
      ReadOut("free");
      return false;
    } catch (const Refused& e) {
      return e.Kind() == "stopping";
    }
  }

  // An observer the test gives may hold its locals: declared after them,
  // this ends the hub, whose workers may still be telling news, before
  // they go.
  struct EndsTheHubFirst {
    std::unique_ptr<Hub>& hub;
    ~EndsTheHubFirst() { hub.reset(); }
  };

  fs::path dir_;
  Settings settings_;
  std::unique_ptr<Hub> hub_;
};

// Many big read-outs: the kept ones' files hold no more than kept_bytes
// together on disk (each holds at least its exchange file), the oldest go
// first, the newest stays.
TEST_F(HubTest, KeptReadOutsStayWithinKeptBytes) {
  PriceList(1000);
  settings_.kept_bytes = 8 << 20;
  Start();
  std::vector<std::string> ids;
  for (int i = 0; i < 60; ++i) {
    ids.push_back(ReadOut("free"));
    ASSERT_EQ(Finished(ids.back())["state"], "succeeded");
  }
  const json newest = hub_->JobJson(ids.back()).value_or(json());
  ASSERT_EQ(newest["result"]["goods"].size(), 1000u);
  const auto newest_file = hub_->ExchangeFile(ids.back());
  ASSERT_TRUE(newest_file);
  const size_t least = newest_file->size();
  size_t kept = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!Known(ids[i])) {
      EXPECT_EQ(kept, 0u) << ids[i] << " was forgotten before an older one";
      EXPECT_FALSE(hub_->ExchangeFile(ids[i])) << ids[i];
      continue;
    }
    ++kept;
  }
  EXPECT_LE(kept * least, settings_.kept_bytes) << kept << " read-outs of " << least << " bytes each were kept";
  EXPECT_GE(kept, 2u) << "far fewer were kept than kept_bytes allows";
  EXPECT_GE(hub_->JournalBytes(), kept * least);
  EXPECT_LE(hub_->JournalBytes(), settings_.kept_bytes + (4 << 20)) << "more on disk than the kept jobs";
}

// A job is kept until kept_jobs newer ones have finished.
TEST_F(HubTest, KeptJobsAreCounted) {
  settings_.kept_jobs = 3;
  Start();
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(ReadOut("free"));
    Finished(ids.back());
  }
  const std::vector<bool> known = {Known(ids[0]), Known(ids[1]), Known(ids[2]), Known(ids[3]), Known(ids[4])};
  EXPECT_EQ(known, (std::vector<bool>{false, false, true, true, true}));
}

// However little kept_bytes allows, the newest finished job stays for its
// caller, and queued and running jobs are never forgotten.
TEST_F(HubTest, TheNewestAndTheUnfinishedAreAlwaysKept) {
  PriceList(200);
  settings_.kept_bytes = 1;
  Start();
  HoldTheHeldRegister();
  const std::string running = ReadOut("held");
  ASSERT_EQ(StateAfter(running, "queued"), "running");
  const std::string queued = ReadOut("held");
  std::string previous;
  for (int i = 0; i < 3; ++i) {
    const std::string id = ReadOut("free");
    EXPECT_EQ(Finished(id)["result"]["goods"].size(), 200u);
    if (!previous.empty()) {
      EXPECT_FALSE(Known(previous));
    }
    previous = id;
  }
  EXPECT_EQ(hub_->JobJson(running).value_or(json())["state"], "running");
  EXPECT_EQ(hub_->JobJson(queued).value_or(json())["state"], "queued");
  Release();
  EXPECT_EQ(Finished(queued)["state"], "succeeded");
  EXPECT_FALSE(Known(running));
  EXPECT_TRUE(hub_->ExchangeFile(queued));
}

// A stop starts no queued command: they stay queued for the next life, in
// their order, while the running one keeps its grace and finishes.
TEST_F(HubTest, AStopLeavesTheQueuedForTheNextLifeAndLetsTheRunningFinish) {
  Start();
  HoldTheHeldRegister();
  const std::string running = ReadOut("held");
  ASSERT_EQ(StateAfter(running, "queued"), "running");
  const std::string queued[] = {ReadOut("held"), ReadOut("held")};
  auto stop = std::async(std::launch::async, [this] { hub_->Shutdown(std::chrono::seconds(60)); });
  for (int i = 0; i < 500 && !Stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(hub_->RegisterJson("held").value_or(json())["queue_length"], 2);
  Release();
  stop.get();
  EXPECT_EQ(hub_->JobJson(running).value_or(json())["state"], "succeeded");
  for (const auto& id : queued) EXPECT_EQ(hub_->JobJson(id).value_or(json())["state"], "queued") << id;
  hub_.reset();
  Start();
  for (const auto& id : queued) EXPECT_EQ(Finished(id)["state"], "succeeded") << id;
  EXPECT_LT(Finished(queued[0])["started"].get<std::string>(), Finished(queued[1])["started"].get<std::string>());
  EXPECT_EQ(Finished(running)["result"]["goods"].size(), 1u);
}

// A queued job can be cancelled, and stays so in a new life; one that has
// started cannot, and runs on; the queue behind the cancelled one moves up.
TEST_F(HubTest, OnlyAQueuedJobIsCancelled) {
  Start();
  HoldTheHeldRegister();
  const std::string running = ReadOut("held");
  ASSERT_EQ(StateAfter(running, "queued"), "running");
  const std::string cancelled = ReadOut("held");
  const std::string behind = ReadOut("held");
  EXPECT_FALSE(hub_->CancelQueued(running, "no longer wanted"));
  EXPECT_TRUE(hub_->CancelQueued(cancelled, "no longer wanted"));
  EXPECT_FALSE(hub_->CancelQueued(cancelled, "twice"));
  EXPECT_FALSE(hub_->CancelQueued("no-such-job", "unknown"));
  EXPECT_EQ(hub_->JobJson(behind).value_or(json())["queue_position"], 1);
  Release();
  EXPECT_EQ(Finished(running)["state"], "succeeded");
  EXPECT_EQ(Finished(behind)["state"], "succeeded");
  hub_.reset();
  Start();
  const json job = hub_->JobJson(cancelled).value_or(json());
  EXPECT_EQ(job["state"], "failed");
  EXPECT_EQ(job["failure"]["kind"], "cancelled");
  EXPECT_EQ(job["failure"]["message"], "no longer wanted");
  EXPECT_EQ(job["started"], nullptr) << "a cancelled job never ran";
}

// A lane is busy while a job of it runs or waits, and idle once they have
// ended; a register the hub does not have has no lane.
TEST_F(HubTest, ALaneIsBusyWhileItHasWork) {
  Start();
  EXPECT_FALSE(hub_->LaneOf("till-9"));
  ASSERT_TRUE(hub_->LaneOf("held"));
  EXPECT_FALSE(hub_->LaneOf("held")->busy);
  HoldTheHeldRegister();
  const std::string running = ReadOut("held");
  ASSERT_EQ(StateAfter(running, "queued"), "running");
  EXPECT_TRUE(hub_->LaneOf("held")->busy);
  EXPECT_FALSE(hub_->LaneOf("free")->busy);
  Release();
  EXPECT_EQ(Finished(running)["state"], "succeeded");
  EXPECT_FALSE(hub_->LaneOf("held")->busy);
  EXPECT_EQ(hub_->LaneOf("held")->reachability.reachable, true) << "a read-out that succeeded reached it";
}

// What a killed hub left: a finished job answers as before; a running one
// fails as interrupted, with the ERROR.PSN its run left, and is not run
// again; the queued ones run in their order; new ids do not repeat old ones.
TEST_F(HubTest, ANewLifeKeepsTheWordOfAKilledOne) {
  const fs::path order = dir_ / "order.txt";
  std::ofstream(dir_ / "tool.sh") << "#!/bin/sh\n"
                                  << "rm -f ERROR.PSN\n"
                                  << "echo \"$6\" >> " << order.string() << "\n"
                                  << "if [ -n \"$7\" ]; then cp " << (dir_ / "readout.txt").string() << " \"$7\"; fi\n";
  Start();
  const std::string finished = ReadOut("free");
  const json before = Finished(finished);
  ASSERT_EQ(before["state"], "succeeded");
  hub_.reset();
  fs::remove(order);
  // As a kill leaves it: one job running with its run directory, two queued.
  std::string running;
  std::vector<std::string> queued;
  {
    Journal journal(settings_.state_dir);
    Job job;
    job.register_id = "free";
    job.command = kBarcodesDeleteAll;
    job.request.arguments = {"15"};
    journal.Add(job);
    job.state = JobState::kRunning;
    job.started = std::chrono::system_clock::now();
    journal.Started(job);
    running = job.id;
    for (const char* code : {"14", "12"}) {
      Job next = job;
      next.state = JobState::kQueued;
      next.command = *CommandNamed(code == std::string("14") ? "barcodes-delete-item" : "barcodes-upload");
      next.request.arguments = {code};
      journal.Add(next);
      queued.push_back(next.id);
    }
  }
  const fs::path left = dir_ / "work" / ("varkel-hub-run-" + running + "-a1b2c3");
  fs::create_directories(left);
  std::ofstream(left / "ERROR.PSN", std::ios::binary) << "9000004\r\nSITE\r\nthe line was lost\r\n";
  Start();
  const json interrupted = hub_->JobJson(running).value_or(json());
  EXPECT_EQ(interrupted["state"], "failed");
  EXPECT_EQ(interrupted["failure"]["kind"], "interrupted");
  EXPECT_NE(interrupted["failure"]["message"].get<std::string>().find("partly applied"), std::string::npos);
  EXPECT_EQ(interrupted["errors"], ParseErrorFile("9000004\r\nSITE\r\nthe line was lost\r\n"));
  EXPECT_FALSE(fs::exists(left)) << "the earlier life's run directory stayed";
  for (const auto& id : queued) EXPECT_EQ(Finished(id)["state"], "succeeded") << id;
  std::ifstream ran(order);
  std::string line;
  std::vector<std::string> codes;
  while (std::getline(ran, line)) codes.push_back(line);
  // The delete-item's sixth argument is its first own one: 14; the upload's 12.
  EXPECT_EQ(codes, (std::vector<std::string>{"14", "12"})) << "the interrupted job ran again, or out of order";
  EXPECT_EQ(hub_->JobJson(finished).value_or(json()), before);
  std::ifstream readout(dir_ / "readout.txt", std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(readout), {}};
  EXPECT_EQ(hub_->ExchangeFile(finished), file);
  const std::string next = ReadOut("free");
  for (const auto& old : {finished, running, queued[0], queued[1]}) EXPECT_NE(next, old);
  EXPECT_EQ(hub_->RegisterJson("free").value_or(json())["last"]["job"], queued[1]);
}

// A journal written by an earlier hub, which kept a queued upload's bytes
// in a file beside it, is brought up to date when the hub starts, and the
// upload runs as it was queued, with exactly its bytes, once.
TEST_F(HubTest, AnEarlierHubsQueuedUploadRunsAfterTheJournalsUpgrade) {
  const fs::path seen = dir_ / "seen.txt";
  std::ofstream(dir_ / "tool.sh") << "#!/bin/sh\nrm -f ERROR.PSN\ncat \"$7\" >> " << seen.string() << "\n";
  using namespace std::string_literals;
  const std::string bytes = "\"1\",\"Chleb \x88\xa5\",\"5900000000011\",\"3.50\"\r\n\0\xff\r\n"s;
  fs::create_directories(settings_.state_dir / "jobs" / "0badcafe-000001");
  std::ofstream(settings_.state_dir / "jobs" / "0badcafe-000001" / "input", std::ios::binary) << bytes;
  // The schema as the earlier hub left it: every upgrade but the newest.
  std::string make;
  for (size_t step = 0; step + 1 < JournalUpgrades().size(); ++step) make += JournalUpgrades()[step];
  make +=
      "INSERT INTO meta VALUES ('id_prefix', '0badcafe');"
      "INSERT INTO jobs(id, register, operation, command, arguments, read_output, has_input, lines, state,"
      " created, bytes) VALUES ('0badcafe-000001', 'free', 'goods-upload', 1, '[\"1\",\"exchange.txt\"]', 0, 1,"
      " 1, 'queued', 1700000000000, " +
      std::to_string(bytes.size()) + ");PRAGMA user_version=" + std::to_string(JournalUpgrades().size() - 1) + ";";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((settings_.state_dir / "journal.db").c_str(), &db), SQLITE_OK);
  const int made = sqlite3_exec(db, make.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(made, SQLITE_OK);
  Start();
  EXPECT_EQ(Finished("0badcafe-000001")["state"], "succeeded");
  std::ifstream in(seen, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << "not its bytes, or not once";
  // A new upload after it keeps its bytes in the journal, and runs with them.
  fs::remove(seen);
  ToolRequest upload;
  upload.arguments = {"1", kExchangeFile};
  upload.input = bytes + "more";
  const std::string next = hub_->Submit("free", kGoodsUpload, upload, 1)["id"];
  EXPECT_EQ(Finished(next)["state"], "succeeded");
  std::ifstream again(seen, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), bytes + "more");
}

// A running job's progress is counted in its run's request log, in the job
// and in the list of jobs alike; a queued or finished job has none.
TEST_F(HubTest, ARunningJobTellsHowFarItsRunHasCome) {
  settings_ = StandInToolSettings(dir_,
                                  "printf '1.000 open: status 0\\n1.001 start PLUIns\\n1.002 start PLUIns\\n' "
                                  ">> \"$VARKEL_DEVICE_LOG\"\n"
                                  "while [ -e " +
                                      Hold() + " ]; do sleep 0.02; done\n",
                                  {{"held", 1}});
  HoldTheHeldRegister();
  Start();
  ToolRequest upload;
  upload.arguments = {"1", kExchangeFile};
  upload.input = "a\r\nb\r\nc\r\n";
  const json queued = hub_->Submit("held", kGoodsUpload, upload, 3);
  EXPECT_EQ(queued["progress"], nullptr);
  const std::string id = queued["id"];
  json progress;
  for (int i = 0; i < 2000 && !(progress.is_object() && progress["done"] == 2); ++i) {
    progress = hub_->JobJson(id).value_or(json::object())["progress"];
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(progress.is_object()) << progress;
  EXPECT_EQ(progress["known"], true) << progress;
  EXPECT_EQ(progress["unit"], "lines");
  EXPECT_EQ(progress["done"], 2);
  EXPECT_EQ(progress["total"], 3);
  EXPECT_EQ(progress["step"], nullptr);
  EXPECT_EQ(hub_->RecentJobs(10, "held").at(0)["progress"]["done"], 2);
  Release();
  const json finished = Finished(id);
  EXPECT_EQ(finished["state"], "succeeded") << finished;
  EXPECT_EQ(finished["progress"], nullptr);
}

// What the tool sees of the journal as it runs, and what is left of its run
// directory when the job's end is heard of, over uploads and read-outs one
// after another: its start is on record (a copy of the journal taken by
// the tool holds the job as running, an upload with its bytes), and the
// work folder is empty when an observer or a waiting caller hears of its
// end, though the tool left enough in it to make its removal slow.
TEST_F(HubTest, TheToolRunsOnRecordAndItsDirectoryIsGoneWhenItsEndIsHeard) {
  const fs::path copies = dir_ / "copies";
  fs::create_directories(copies);
  std::ofstream(dir_ / "tool.sh") << "#!/bin/sh\n"
                                  << "rm -f ERROR.PSN\n"
                                  << "to=" << copies.string() << "/$(basename \"$PWD\")\n"
                                  << "mkdir \"$to\"\n"
                                  << "cp " << settings_.state_dir.string()
                                  << "/journal.db* \"$to\"/\n"
                                  // Leftovers enough that their removal outlasts the end's commit.
                                  << "seq 2000 | xargs touch\n"
                                  << "if [ \"$6\" = 3 ]; then cp " << (dir_ / "readout.txt").string()
                                  << " \"$7\"; fi\n";
  Start();
  std::mutex heard_mutex;
  std::vector<std::string> left;  // what was in the work folder as an end was heard
  const auto look = [&](const std::string& id) {
    std::lock_guard lock(heard_mutex);
    for (const auto& entry : fs::directory_iterator(settings_.work_dir))
      left.push_back(id + ": " + entry.path().string());
  };
  EndsTheHubFirst ends{hub_};
  hub_->Observe([&](const JobNews& news) {
    if (news.state == JobState::kSucceeded || news.state == JobState::kFailed) look(news.id);
  });
  hub_->WhenFinished(look);
  std::vector<std::pair<std::string, std::string>> uploads;  // id, bytes
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    if (i % 3 == 2) {
      ids.push_back(ReadOut("free"));
    } else {
      ToolRequest upload;
      upload.arguments = {"1", kExchangeFile};
      upload.input = "\"" + std::to_string(i) + "\",\"Towar\"\r\n";
      ids.push_back(hub_->Submit("free", kGoodsUpload, upload, 1)["id"]);
      uploads.emplace_back(ids.back(), *upload.input);
    }
    EXPECT_EQ(Finished(ids.back())["state"], "succeeded");
  }
  hub_.reset();
  EXPECT_TRUE(left.empty()) << left.front();
  for (const auto& id : ids) {
    fs::path copy;
    for (const auto& entry : fs::directory_iterator(copies)) {
      if (entry.path().filename().string().rfind("varkel-hub-run-" + id + "-", 0) == 0) copy = entry.path();
    }
    ASSERT_FALSE(copy.empty()) << id << " did not run";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((copy / "journal.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db,
                           "SELECT state, started != 0, (SELECT content FROM uploads WHERE uploads.seq = jobs.seq)"
                           " FROM jobs WHERE id = ?",
                           -1, &row, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(row, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW) << id << " is not on record as the tool runs";
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)), "running") << id;
    EXPECT_EQ(sqlite3_column_int(row, 1), 1) << id;
    const auto upload = std::find_if(uploads.begin(), uploads.end(), [&](const auto& u) { return u.first == id; });
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, 2));
    const std::string held = bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(row, 2))) : "";
    EXPECT_EQ(held, upload != uploads.end() ? upload->second : "") << id;
    sqlite3_finalize(row);
    sqlite3_close(db);
  }
}

// A command of several runs: each run is the register's own, in the job's
// turn, with the link's arguments first; its result is kept whole, failed
// or not, with who asked and the rollout, across a new life.
ProcedureOutcome ReadTwice(JobContext& context) {
  ProcedureOutcome outcome;
  for (int i = 0; i < 2; ++i) {
    ToolRequest request;
    request.arguments = {"3", kExchangeFile};
    request.read_output = true;
    outcome.result["reads"].push_back(context.Run(request).output.bytes.size());
  }
  outcome.result["input"] = context.Current().request.input.value_or("");
  outcome.failure = FailureKind::kVerifyMismatch;
  outcome.message = "the register holds something else";
  return outcome;
}

// The known state follows the jobs: a price list read through the hub makes
// it known, an upload stale, across the hub's lives; a sync takes it for its
// basis only when the reader is installed, and runs the reader as the tool
// is run, with the register's link first.
// A job that leaves the WAL holding more than the journal copies in a
// commit of its own: once its lane is idle the hub copies it
// (Journal::Tidy), not a later commit that a caller would wait for.
TEST_F(HubTest, AnIdleLaneHasTheJournalsWalCopied) {
  Start();
  ToolRequest upload;
  upload.arguments = {"1", kExchangeFile};
  upload.input = std::string(5 << 20, 'x');
  EXPECT_EQ(Finished(hub_->Submit("free", kGoodsUpload, upload, 1)["id"])["state"], "succeeded");
  for (int i = 0; i < 2000 && hub_->Records().WalPages() >= Journal::kWalDue; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LT(hub_->Records().WalPages(), Journal::kWalDue);
}

TEST_F(HubTest, AReadOutMakesTheRegisterKnownAndAnUploadMakesItStale) {
  PriceList(2);
  Start();
  EXPECT_EQ(Finished(ReadOut("free"))["state"], "succeeded");
  EXPECT_TRUE(KnownSince(hub_->Records(), "free", "goods"));
  ToolRequest upload;
  upload.arguments = {"1", kExchangeFile};
  upload.input = "\"1\",\"A\",\"\",\"1.00\",\"\",\"\",\"\",\"\",\"1\",\"2\",\"\",\"\"\r\n";
  EXPECT_EQ(Finished(hub_->Submit("free", kGoodsUpload, upload)["id"])["state"], "succeeded");
  EXPECT_FALSE(KnownSince(hub_->Records(), "free", "goods"));
  EXPECT_EQ(Finished(ReadOut("free"))["state"], "succeeded");
  hub_.reset();
  Start();
  EXPECT_TRUE(KnownSince(hub_->Records(), "free", "goods")) << "kept across lives";

  // Item 1 to 9.99: without the reader the apply reads the register whole.
  const json desired = {{"goods",
                         {{{"plu", 1},
                           {"name", "Towar numer 1 z dluga nazwa"},
                           {"barcode", "5900000001"},
                           {"price", "9.99"},
                           {"fixed_price", true},
                           {"group", 1},
                           {"vat", 2}}}},
                        {"delete_missing", false}};
  ToolRequest sync;
  sync.input = desired.dump();
  json job = Finished(hub_->Submit("free", kGoodsSyncApply, sync)["id"]);
  EXPECT_EQ(job["result"]["basis"], "register") << job;

  // With a reader that finds item 1 already so: drift, and nothing written.
  const fs::path reader = dir_ / "reader.sh";
  const fs::path asked = dir_ / "asked.txt";
  std::ofstream(reader)
      << "#!/bin/sh\nrm -f ERROR.PSN\necho \"$2 $6 $(cat \"$7\" | tr -d '\\r')\" >> " << asked.string() << "\n"
      << "printf '\"1\",\"Towar numer 1 z dluga nazwa\",\"5900000001\",\"9.99\",\"\",\"\",\"1\",\"0\","
         "\"1\",\"2\",\"0\"\\r\\n' > \"$8\"\n";
  ::chmod(reader.c_str(), 0755);
  settings_.varkel_read = reader;
  hub_.reset();
  Start();
  EXPECT_EQ(Finished(ReadOut("free"))["state"], "succeeded");
  job = Finished(hub_->Submit("free", kGoodsSyncApply, sync)["id"]);
  EXPECT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(job["result"]["basis"], "known") << job;
  EXPECT_EQ(job["result"]["lines_written"], 0);
  EXPECT_EQ(job["result"]["drift"].size(), 1u) << job;
  std::ifstream lines(asked);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "LAN goods 1");
}

TEST_F(HubTest, ACommandOfSeveralRunsKeepsItsResultAndWhoAskedAcrossLives) {
  const fs::path order = dir_ / "order.txt";
  std::ofstream(dir_ / "tool.sh") << "#!/bin/sh\n"
                                  << "rm -f ERROR.PSN\n"
                                  << "echo \"$2 $6\" >> " << order.string() << "\n"
                                  << "cp " << (dir_ / "readout.txt").string() << " \"$7\"\n";
  PriceList(3);
  const Command read_twice{0, "read-twice", "", nullptr, &ReadTwice};
  Start();
  ToolRequest request;
  request.input = "the desired goods";
  const auto submitted = hub_->Submit("free", read_twice, request, 0, std::nullopt, {"erp", "r-7"});
  const std::string id = submitted.job["id"];
  const json finished = Finished(id);
  EXPECT_EQ(finished["state"], "failed");
  EXPECT_EQ(finished["failure"]["kind"], "verify_mismatch");
  EXPECT_EQ(finished["failure"]["message"], "the register holds something else");
  EXPECT_EQ(finished["result"]["reads"],
            json::array({fs::file_size(dir_ / "readout.txt"), fs::file_size(dir_ / "readout.txt")}));
  EXPECT_EQ(finished["result"]["input"], "the desired goods");
  EXPECT_EQ(finished["caller"], "erp");
  EXPECT_EQ(finished["rollout"], "r-7");
  EXPECT_EQ(finished["lines"], nullptr);
  std::ifstream ran(order);
  std::string line;
  std::vector<std::string> runs;
  while (std::getline(ran, line)) runs.push_back(line);
  EXPECT_EQ(runs, (std::vector<std::string>{"LAN 3", "LAN 3"}));
  hub_.reset();
  Start();
  EXPECT_EQ(hub_->JobJson(id).value_or(json()), finished);
}

// A sync as the journal sees it: a snapshot of 20 kB and 300 audit rows a job.
ProcedureOutcome SnapshotAndAudit(JobContext& context) {
  const Job& job = context.Current();
  TakeSnapshot(context.Records(), job.register_id, "goods", job.id, std::string(20000, 's'),
               std::chrono::system_clock::now());
  AppliedChange change;
  change.register_id = job.register_id;
  change.kind = "goods";
  change.job = job.id;
  change.when = std::chrono::system_clock::now();
  change.desired = {{"goods", json::array()}};
  for (int plu = 1; plu <= 300; ++plu) {
    AuditRow row;
    row.time = change.when;
    row.register_id = job.register_id;
    row.plu = plu;
    row.field = "price";
    row.new_value = "1.00";
    row.job = job.id;
    change.audit.push_back(row);
  }
  RecordApplied(context.Records(), change);
  ProcedureOutcome outcome;
  outcome.result["snapshot"] = "snap-" + job.id;
  return outcome;
}

// Job after job, every table of the journal stays within its bound: the
// snapshots go with their jobs, the audit trail keeps its newest rows.
TEST_F(HubTest, EveryRecordStaysWithinItsBoundJobAfterJob) {
  settings_.kept_jobs = 2;
  settings_.kept_audit_rows = 1000;
  const Command sync{0, "snapshot-and-audit", "", nullptr, &SnapshotAndAudit};
  Start();
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back(hub_->Submit("free", sync, ToolRequest{}, 0, std::nullopt).job["id"]);
    ASSERT_EQ(Finished(ids.back())["state"], "succeeded");
  }
  const auto snapshots = Snapshots(hub_->Records(), "free");
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0].id, "snap-" + ids[7]);
  EXPECT_EQ(snapshots[1].id, "snap-" + ids[6]);
  AuditQuery all;
  all.limit = 100000;
  const auto audit = hub_->Audit(all);
  EXPECT_EQ(audit.size(), 1000u);
  EXPECT_EQ(audit.back().job, ids[7]);
  EXPECT_EQ(audit.front().job, ids[4]) << "the oldest rows went first";
}

// One key makes one job, however many callers bring it at once and across
// lives; the same key with another request is refused.
TEST_F(HubTest, AnIdempotencyKeyMakesOneJob) {
  Start();
  HoldTheHeldRegister();
  const auto submit = [this](const std::string& request) {
    ToolRequest tool;
    tool.arguments = {"3", kExchangeFile};
    tool.read_output = true;
    return hub_->Submit("held", kPriceList, tool, 0, StoredKey{"k-1", request});
  };
  std::vector<std::future<Hub::Submitted>> callers;
  for (int i = 0; i < 8; ++i) callers.push_back(std::async(std::launch::async, [&] { return submit("GET /goods"); }));
  std::set<std::string> ids;
  int fresh = 0;
  for (auto& c : callers) {
    const Hub::Submitted s = c.get();
    ids.insert(s.job["id"].get<std::string>());
    fresh += s.repeated ? 0 : 1;
  }
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(fresh, 1);
  try {
    submit("GET /sales");
    ADD_FAILURE() << "a key took another request";
  } catch (const Refused& e) {
    EXPECT_EQ(e.Kind(), "idempotency_key_reused");
  }
  Release();
  EXPECT_EQ(Finished(*ids.begin())["state"], "succeeded");
  hub_.reset();
  Start();
  const Hub::Submitted again = submit("GET /goods");
  EXPECT_TRUE(again.repeated);
  EXPECT_EQ(again.job["id"], *ids.begin());
  EXPECT_EQ(again.job["state"], "succeeded");
  EXPECT_EQ(hub_->RecentJobs(10, "held").size(), 1u);
}

// A journal that cannot take the job: the caller hears 503 and nothing runs.
TEST_F(HubTest, AJobTheJournalCannotTakeIsRefusedAndNeverRuns) {
  testkit::SmallDisk disk(settings_.state_dir.string(), 4 << 20);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  const fs::path ran = dir_ / "ran";
  std::ofstream(dir_ / "tool.sh") << "#!/bin/sh\nrm -f ERROR.PSN\ntouch " << ran.string() << "\n";
  Start();
  ASSERT_TRUE(disk.LeaveFree(0));
  ToolRequest upload;
  upload.arguments = {"1", kExchangeFile};
  upload.input = std::string(256 << 10, 'u');
  try {
    hub_->Submit("free", kGoodsUpload, upload);
    ADD_FAILURE() << "a job the journal could not take was queued";
  } catch (const Refused& e) {
    EXPECT_EQ(e.Kind(), "journal_unavailable");
  }
  EXPECT_TRUE(hub_->RecentJobs(10, "").empty());
  ASSERT_TRUE(disk.LeaveFree(300));
  Finished(hub_->Submit("free", kGoodsUpload, upload)["id"]);
  EXPECT_TRUE(fs::exists(ran));
  hub_.reset();
}

// A job's end that the journal cannot record is told to nobody: the job
// stays running until it is recorded, and the journal says it is not
// writable meanwhile.
TEST_F(HubTest, AnEndTheJournalCannotRecordIsNotReportedUntilItIs) {
  testkit::SmallDisk disk(settings_.state_dir.string(), 4 << 20);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  const fs::path ran = dir_ / "ran";
  std::ofstream(dir_ / "tool.sh") << "#!/bin/sh\n"
                                  << "rm -f ERROR.PSN\n"
                                  << "while [ -e " << Hold() << " ]; do sleep 0.02; done\n"
                                  << "cp " << (dir_ / "readout.txt").string() << " \"$7\"\n"
                                  << "touch " << ran.string() << "\n";
  Start();
  std::vector<std::string> heard;
  std::mutex heard_mutex;
  EndsTheHubFirst ends{hub_};
  hub_->Observe([&](const JobNews& news) {
    std::lock_guard lock(heard_mutex);
    heard.push_back(StateName(news.state));
  });
  HoldTheHeldRegister();
  const std::string id = ReadOut("free");
  ASSERT_EQ(StateAfter(id, "queued"), "running");
  ASSERT_TRUE(disk.LeaveFree(0));
  Release();
  for (int i = 0; i < 2000 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ran));
  EXPECT_EQ(hub_->JobJson(id, std::chrono::milliseconds(1500)).value_or(json())["state"], "running");
  EXPECT_FALSE(hub_->JournalWritable());
  {
    std::lock_guard lock(heard_mutex);
    EXPECT_EQ(heard, (std::vector<std::string>{"queued", "running"}));
  }
  ASSERT_TRUE(disk.LeaveFree(300));
  EXPECT_EQ(Finished(id)["result"]["goods"].size(), 1u);
  EXPECT_TRUE(hub_->JournalWritable());
  hub_.reset();
  Start();
  EXPECT_EQ(Finished(id)["state"], "succeeded");
}

// An observer still busy with one job's news holds up no new command.
TEST_F(HubTest, ASlowObserverHoldsUpNoSubmit) {
  Start();
  std::atomic<bool> busy{false};
  EndsTheHubFirst ends{hub_};
  hub_->Observe([&](const JobNews& news) {
    if (news.state != JobState::kSucceeded) return;
    busy = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  const std::string first = ReadOut("free");
  ASSERT_EQ(Finished(first)["state"], "succeeded");
  while (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto next = std::async(std::launch::async, [this] { return ReadOut("free"); });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the hub is deadlocked";
  EXPECT_EQ(Finished(next.get())["state"], "succeeded");
}

// Observers hear each job's changes in their order, a failure with its kind.
TEST_F(HubTest, ObserversHearEveryChangeInOrder) {
  const fs::path tool = dir_ / "tool.sh";
  std::ofstream(tool) << "#!/bin/sh\n"
                      << "if [ \"$4\" = 1 ]; then printf 'x' > ERROR.PSN; exit 0; fi\n"
                      << "rm -f ERROR.PSN\n"
                      << "cp " << (dir_ / "readout.txt").string() << " \"$7\"\n";
  Start();
  std::mutex heard_mutex;
  std::vector<std::string> heard;
  EndsTheHubFirst ends{hub_};
  hub_->Observe([&](const JobNews& news) {
    std::lock_guard lock(heard_mutex);
    heard.push_back(news.register_id + " " + StateName(news.state) +
                    (news.failure ? std::string(" ") + KindName(*news.failure) : std::string()));
  });
  Finished(ReadOut("free"));
  Finished(ReadOut("held"));
  // The finished job is seen a moment before its observers have heard of it.
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard lock(heard_mutex);
      if (heard.size() >= 6) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(heard_mutex);
  EXPECT_EQ(heard, (std::vector<std::string>{"free queued", "free running", "free succeeded", "held queued",
                                             "held running", "held failed tool_failed"}));
}

// An idle LAN register is probed every period; while its command runs it
// is not, and the command's outcome is what the register shows then.
TEST_F(HubTest, AnIdleRegisterIsProbedButNeverWhileItsCommandRuns) {
  testkit::TcpListener listener;
  std::ofstream(dir_ / "tool.sh") << "#!/bin/sh\n"
                                  << "rm -f ERROR.PSN\n"
                                  << "while [ -e " << Hold() << " ]; do sleep 0.02; done\n"
                                  << "cp " << (dir_ / "readout.txt").string() << " \"$7\"\n";
  settings_.registers[0].tcp_port = listener.Port();
  settings_.probe_seconds = std::chrono::seconds(1);
  Start();
  const auto reachability = [this] { return hub_->RegisterJson("held").value_or(json())["reachability"]; };
  for (int i = 0; i < 2000 && reachability()["reachable"] != true; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(reachability()["reachable"], true);
  EXPECT_EQ(reachability()["source"], "probe");
  ASSERT_TRUE(listener.Accept(std::chrono::seconds(5)));

  HoldTheHeldRegister();
  const std::string id = ReadOut("held");
  ASSERT_EQ(StateAfter(id, "queued"), "running");
  while (listener.Accept(std::chrono::milliseconds(100))) {
  }  // the probes made before it ran
  EXPECT_FALSE(listener.Accept(std::chrono::seconds(3))) << "probed while a command ran";
  Release();
  EXPECT_EQ(Finished(id)["state"], "succeeded");
  EXPECT_EQ(reachability()["source"], "command");
  EXPECT_EQ(reachability()["reachable"], true);
}

// News told by a caller's Submit and by a worker at the same time: both get
// through, whichever took the hub's lock first.
TEST_F(HubTest, ObserversHearSubmitsAndRunsAtOnceWithoutDeadlock) {
  settings_.queue_limit = 1000;
  Start();
  std::atomic<int> heard{0};
  EndsTheHubFirst ends{hub_};
  hub_->Observe([&heard](const JobNews&) {
    ++heard;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow observer widens the overlap
  });
  auto submits = std::async(std::launch::async, [this] {
    std::vector<std::string> ids;
    for (int i = 0; i < 200; ++i) ids.push_back(ReadOut("free"));
    return ids;
  });
  if (submits.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // The hub's threads hold each other: nothing can end them.
    std::fprintf(stderr, "Submit and a worker's news deadlocked\n");
    std::_Exit(1);
  }
  for (const std::string& id : submits.get()) EXPECT_EQ(Finished(id)["state"], "succeeded");
  EXPECT_GE(heard.load(), 200 * 2);
}

// A change comes while the observers still hear of the one before: both
// are heard, and the hub goes on.
TEST_F(HubTest, AChangeWhileObserversHearAnotherWaitsItsTurn) {
  Start();
  std::atomic<int> heard{0};
  std::thread second;
  EndsTheHubFirst ends{hub_};
  hub_->Observe([&](const JobNews&) {
    if (heard++ > 0) return;
    // The other change takes the hub's lock and waits for the observers.
    second = std::thread([&] { ReadOut("free"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  auto first = std::async(std::launch::async, [&] { return ReadOut("free"); });
  if (first.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the hub hangs";
    std::_Exit(1);
  }
  second.join();
  EXPECT_EQ(Finished(first.get())["state"], "succeeded");
  EXPECT_GE(heard.load(), 2);
}

}  // namespace
}  // namespace varkel::hub
