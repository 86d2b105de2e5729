#include "desired/Reconciler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "base/Refused.h"
#include "store/AuditTrail.h"
#include "store/SyncRecords.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using State = DesiredStateName;

// The hub as the reconciler sees it: jobs the test ends by hand, lanes
// the test sets.
class FakeHost : public DesiredHost {
 public:
  struct Submit {
    std::string id, register_id, what;  // what: "apply", "drift" or "preview"
    json body;
  };
  std::string SubmitApply(const DesiredRecord& record) override { return Add(record, "apply"); }
  std::string SubmitScan(const DesiredRecord& record, bool drift_check) override {
    return Add(record, drift_check ? "drift" : "preview");
  }
  std::optional<DesiredJob> JobOf(const std::string& id) override {
    const auto found = jobs.find(id);
    if (found == jobs.end()) return std::nullopt;
    return found->second;
  }
  bool Cancel(const std::string& id) override {
    auto found = jobs.find(id);
    if (found == jobs.end() || found->second.state != JobState::kQueued) return false;
    cancelled.push_back(id);
    End(id, "cancelled");
    return true;
  }
  std::optional<std::string> JobFor(const DesiredRecord&) override { return adopt; }
  std::optional<DesiredLane> LaneOf(const std::string& id) override {
    const auto found = lanes.find(id);
    if (found == lanes.end()) return std::nullopt;
    return found->second;
  }

  void Succeed(const std::string& id, json result = json::object()) {
    jobs[id].state = JobState::kSucceeded;
    jobs[id].result = std::move(result);
  }
  void End(const std::string& id, const std::string& failure, json result = json::object()) {
    jobs[id].state = JobState::kFailed;
    jobs[id].failure = failure;
    jobs[id].result = std::move(result);
    jobs[id].failure_body = {{"kind", failure}, {"message", "it failed"}, {"errors", json::array({{{"code", 7}}})}};
  }

  std::vector<Submit> submits;
  std::map<std::string, DesiredJob> jobs;
  std::map<std::string, DesiredLane> lanes{{"till-1", DesiredLane{}}, {"till-2", DesiredLane{}}};
  std::vector<std::string> cancelled;
  std::optional<std::string> adopt;
  std::optional<Refused> refuse;

 private:
  std::string Add(const DesiredRecord& record, const std::string& what) {
    if (refuse) throw *refuse;
    const std::string id = "job-" + std::to_string(submits.size() + 1);
    submits.push_back({id, record.register_id, what, record.body});
    jobs[id] = DesiredJob();
    return id;
  }
};

DesiredJob Running() {
  DesiredJob job;
  job.state = JobState::kRunning;
  return job;
}
DesiredJob Done(json result) {
  DesiredJob job;
  job.state = JobState::kSucceeded;
  job.result = std::move(result);
  return job;
}

json Body(const char* price) {
  return {{"goods", json::array({{{"plu", 1}, {"name", "Chleb"}, {"price", price}}})}, {"delete_missing", false}};
}

json Differing(long long add, long long change, long long del) {
  return {{"difference", {{"counts", {{"add", add}, {"change", change}, {"delete", del}}}}}};
}

class ReconcilerTest : public ::testing::Test {
 protected:
  ReconcilerTest() : dir_(fs::temp_directory_path() / ("hub-reconciler-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
    Start();
  }
  ~ReconcilerTest() override {
    reconciler_.reset();
    journal_.reset();
    fs::remove_all(dir_);
  }
  void Start() {
    Reconciler::Options options;
    options.drift_scan = std::chrono::hours(24);
    options.clock = [this] { return now_; };
    reconciler_ = std::make_unique<Reconciler>(*journal_, host_, options);
    reconciler_->Observe([this](const DesiredNews& news) { news_.push_back(news.from + ">" + news.to); });
  }
  // The hub's next life on the same journal.
  void Restart() {
    reconciler_.reset();
    journal_.reset();
    journal_ = std::make_unique<Journal>(dir_);
    Start();
  }
  DesiredRecord Now(const std::string& id = "till-1") { return *reconciler_->Find(id, "goods"); }
  std::string LastJob() const { return host_.submits.back().id; }

  fs::path dir_;
  FakeHost host_;
  Job::Time now_{std::chrono::hours(500000)};
  std::unique_ptr<Journal> journal_;
  std::unique_ptr<Reconciler> reconciler_;
  std::vector<std::string> news_;
};

TEST_F(ReconcilerTest, ANewStateIsAppliedOnceAndConvergesWhenVerified) {
  const DesiredRecord set = reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp");
  EXPECT_EQ(set.version, 1);
  EXPECT_EQ(set.state, State::kPending);
  EXPECT_EQ(set.reason, "new");
  EXPECT_FALSE(set.pending) << "with no known state of the register the hub cannot tell what is pending";
  reconciler_->Pass();
  ASSERT_EQ(host_.submits.size(), 1u);
  EXPECT_EQ(host_.submits[0].what, "apply");
  EXPECT_EQ(host_.submits[0].body, Body("4.20"));
  EXPECT_EQ(Now().state, State::kApplying);
  EXPECT_EQ(Now().job, "job-1");
  EXPECT_EQ(Now().attempts, 1);
  reconciler_->Pass();  // still queued: nothing more
  EXPECT_EQ(host_.submits.size(), 1u);
  host_.Succeed("job-1", Differing(1, 0, 0));
  reconciler_->Pass();
  const DesiredRecord done = Now();
  EXPECT_EQ(done.state, State::kConverged);
  EXPECT_EQ(done.last_verified, now_);
  EXPECT_EQ(done.pending, PendingCounts{});
  EXPECT_EQ(done.ToJson()["job"], "job-1");
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 1u);
  EXPECT_EQ(news_, (std::vector<std::string>{">pending", "pending>applying", "applying>converged"}));
}

TEST_F(ReconcilerTest, TheSameStateAgainMakesNoVersionAndAnotherOneDoes) {
  reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp");
  EXPECT_EQ(reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp").version, 1);
  EXPECT_EQ(reconciler_->Set("till-1", "goods", Body("4.20"), true, "erp").version, 2);
  EXPECT_EQ(reconciler_->Set("till-1", "goods", Body("4.30"), true, "erp").version, 3);
  EXPECT_EQ(reconciler_->Set("till-1", "barcodes", Body("4.30"), true, "erp").version, 1);
}

TEST_F(ReconcilerTest, AnUnreachableRegisterIsTriedAgainAfterTheBackOffOrAtOnceWhenSeen) {
  host_.lanes["till-1"].reachable = false;
  reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp");
  reconciler_->Pass();
  host_.End(LastJob(), "register_unreachable");
  reconciler_->Pass();
  DesiredRecord r = Now();
  EXPECT_EQ(r.state, State::kPending);
  EXPECT_EQ(r.reason, "unreachable");
  EXPECT_EQ(r.next_attempt, now_ + std::chrono::seconds(30));
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 1u);  // not yet due
  now_ += std::chrono::seconds(30);
  reconciler_->Pass();
  ASSERT_EQ(host_.submits.size(), 2u);
  host_.End(LastJob(), "register_no_answer");
  reconciler_->Pass();
  EXPECT_EQ(Now().next_attempt, now_ + std::chrono::seconds(60));
  host_.lanes["till-1"].reachable = true;  // its probe sees it again
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 3u);
  host_.Succeed(LastJob());
  reconciler_->Pass();
  EXPECT_EQ(Now().state, State::kConverged);
  EXPECT_EQ(Now().attempts, 3);
}

TEST_F(ReconcilerTest, ARefusedLineFailsItUntilRetried) {
  reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp");
  reconciler_->Pass();
  host_.End(LastJob(), "register_refused", Differing(0, 1, 0));
  reconciler_->Pass();
  DesiredRecord r = Now();
  EXPECT_EQ(r.state, State::kFailed);
  EXPECT_EQ(r.reason, "register_refused");
  EXPECT_EQ(r.ToJson()["failure"]["errors"][0]["code"], 7);
  EXPECT_EQ(r.pending->change, 1);
  EXPECT_FALSE(r.next_attempt);
  // However often the register is seen, and however long it waits.
  for (int i = 0; i < 4; ++i) {
    host_.lanes["till-1"].reachable = i % 2 == 0;
    now_ += std::chrono::hours(1);
    reconciler_->Pass();
  }
  EXPECT_EQ(host_.submits.size(), 1u);
  const auto retried = reconciler_->Retry("till-1", "goods");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->state, State::kPending);
  EXPECT_EQ(retried->attempts, 0);
  EXPECT_FALSE(retried->ToJson().contains("failure"));
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 2u);
  EXPECT_FALSE(reconciler_->Retry("till-2", "goods"));
}

TEST_F(ReconcilerTest, ARefusedSubmitThatMayPassWaitsAndOneThatWillNotFails) {
  host_.refuse = Refused("queue_full", "the queue is full");
  reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp");
  reconciler_->Pass();
  EXPECT_EQ(Now().state, State::kPending);
  EXPECT_EQ(Now().reason, "retry_wait");
  host_.refuse = Refused("bad_request", "no");
  now_ += std::chrono::minutes(1);
  reconciler_->Pass();
  EXPECT_EQ(Now().state, State::kFailed);
  EXPECT_EQ(Now().ToJson()["failure"]["kind"], "bad_request");
}

TEST_F(ReconcilerTest, ABusyLaneKeepsItQueuedAndAnUnknownRegisterFailsIt) {
  host_.lanes["till-1"].idle = false;
  reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp");
  reconciler_->Set("till-9", "goods", Body("4.20"), false, "erp");
  reconciler_->Pass();
  EXPECT_TRUE(host_.submits.empty());
  EXPECT_EQ(Now().reason, "queued");
  EXPECT_EQ(Now("till-9").state, State::kFailed);
  EXPECT_EQ(Now("till-9").reason, "unknown_register");
  host_.lanes["till-1"].idle = true;
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 1u);
}

TEST_F(ReconcilerTest, ANewVersionCancelsTheQueuedAttemptAndDiscardStopsIt) {
  reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp");
  reconciler_->Pass();
  reconciler_->Set("till-1", "goods", Body("4.30"), false, "erp");
  EXPECT_EQ(host_.cancelled, std::vector<std::string>{"job-1"});
  reconciler_->Pass();
  ASSERT_EQ(host_.submits.size(), 2u);
  EXPECT_EQ(host_.submits[1].body, Body("4.30"));
  EXPECT_EQ(Now().state, State::kApplying);  // the cancelled one's end is not this version's
  EXPECT_TRUE(reconciler_->Discard("till-1", "goods"));
  EXPECT_EQ(host_.cancelled.back(), "job-2");
  EXPECT_FALSE(reconciler_->Find("till-1", "goods"));
  EXPECT_FALSE(reconciler_->Discard("till-1", "goods"));
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 2u);
  EXPECT_EQ(news_.back(), "applying>discarded");
}

// A later life takes an attempt the earlier one left as one that may pass,
// and tries again at once: the hub's start is a reason not to wait.
TEST_F(ReconcilerTest, ALaterLifeFindsTheAttemptOrTakesItAsInterrupted) {
  reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp");
  reconciler_->Pass();
  host_.End(LastJob(), "interrupted");  // the hub stopped in its run
  Restart();
  news_.clear();
  reconciler_->Pass();
  EXPECT_EQ(news_, (std::vector<std::string>{"applying>pending", "pending>applying"}));
  EXPECT_EQ(host_.submits.size(), 2u);
  EXPECT_EQ(Now().attempts, 2);
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 2u);

  // Marked, and its job made, but the hub died before the job's id was
  // recorded: the later life adopts it rather than submitting another.
  DesiredRecord marked = Now();
  marked.job.clear();
  journal_->Write([&] { SaveDesired(*journal_, marked); });
  host_.jobs["job-7"] = Running();
  host_.adopt = "job-7";
  Restart();
  reconciler_->Pass();
  EXPECT_EQ(Now().job, "job-7");
  EXPECT_EQ(Now().state, State::kApplying);
  EXPECT_EQ(host_.submits.size(), 2u);
  host_.Succeed("job-7");
  reconciler_->Pass();
  EXPECT_EQ(Now().state, State::kConverged);

  // Marked, no job made: as interrupted.
  journal_->Write([&] { SaveDesired(*journal_, marked); });
  host_.adopt.reset();
  Restart();
  news_.clear();
  reconciler_->Pass();
  EXPECT_EQ(news_, (std::vector<std::string>{"applying>pending", "pending>applying"}));
  EXPECT_EQ(host_.submits.size(), 3u);
}

class DriftTest : public ReconcilerTest {
 protected:
  void Converge(bool enforce) {
    reconciler_->Set("till-1", "goods", Body("4.20"), enforce, "erp");
    reconciler_->Pass();
    host_.Succeed(LastJob());
    reconciler_->Pass();
    ASSERT_EQ(Now().state, State::kConverged);
  }
  // A drift check a caller posted, as the hub's news tells its end.
  void CallersCheck(json result) {
    host_.jobs["job-c"] = Done(std::move(result));
    JobNews news;
    news.id = "job-c";
    news.register_id = "till-1";
    news.operation = "goods-drift";
    news.state = JobState::kSucceeded;
    reconciler_->Listener()(news);
  }
  // As the apply records it: the list a drift check compares with.
  void Applied(const json& body) {
    AppliedChange change;
    change.register_id = "till-1";
    change.kind = "goods";
    change.job = "job-x";
    change.desired = body;
    RecordApplied(*journal_, change);
  }
};

TEST_F(DriftTest, AScanIsDueAfterTheSettingsHoursAndReportsADifference) {
  Converge(false);
  now_ += std::chrono::hours(23);
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 1u);
  now_ += std::chrono::hours(1);
  host_.lanes["till-1"].idle = false;
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 1u);  // never beside other work
  host_.lanes["till-1"].idle = true;
  // No list applied through the hub is this one: a preview of it, read whole.
  reconciler_->Pass();
  ASSERT_EQ(host_.submits.size(), 2u);
  EXPECT_EQ(host_.submits[1].what, "preview");
  host_.Succeed(LastJob(), Differing(0, 2, 0));
  reconciler_->Pass();
  const DesiredRecord r = Now();
  EXPECT_EQ(r.state, State::kDrifted);
  EXPECT_EQ(r.reason, "drift_found");
  EXPECT_EQ(r.pending->change, 2);
  EXPECT_EQ(r.ToJson()["difference"]["counts"]["change"], 2);
  EXPECT_EQ(host_.submits.size(), 2u);  // reported, not put back
  // The next scan, against the list applied (now this one), finds it back.
  Applied(Body("4.20"));
  now_ += std::chrono::hours(24);
  reconciler_->Pass();
  ASSERT_EQ(host_.submits.size(), 3u);
  EXPECT_EQ(host_.submits[2].what, "drift");
  host_.Succeed(LastJob(), Differing(0, 0, 0));
  reconciler_->Pass();
  EXPECT_EQ(Now().state, State::kConverged);
  EXPECT_EQ(Now().last_verified, now_);
}

TEST_F(DriftTest, EnforcePutsItBackAndTheAuditTrailSaysWhy) {
  Converge(true);
  Applied(Body("4.20"));
  // A drift check a caller posted, against the same list.
  CallersCheck(Differing(0, 1, 0));
  reconciler_->Pass();
  ASSERT_EQ(host_.submits.size(), 2u);
  EXPECT_EQ(host_.submits[1].what, "apply");
  EXPECT_EQ(Now().state, State::kApplying);
  AuditQuery query;
  query.register_id = "till-1";
  const std::vector<AuditRow> rows = FindAudit(*journal_, query);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].field, "drift_enforced");
  EXPECT_EQ(rows[0].job, "job-c");
  EXPECT_EQ(rows[0].caller, "desired");
}

TEST_F(DriftTest, ACallersCheckAgainstAnotherListTellsNothing) {
  Converge(false);
  Applied(Body("9.99"));
  CallersCheck(Differing(0, 1, 0));
  reconciler_->Pass();
  EXPECT_EQ(Now().state, State::kConverged);
}

TEST_F(ReconcilerTest, AWaitingCallerIsWokenByAChangeOfStateOnly) {
  int woken = 0;
  reconciler_->Set("till-1", "goods", Body("4.20"), false, "erp");
  const auto ticket = reconciler_->Listen("till-1", "goods", [&] { ++woken; });
  reconciler_->Listen("till-2", "goods", [&] { woken += 100; });
  host_.lanes["till-1"].idle = false;
  reconciler_->Pass();  // new -> queued: the same state
  EXPECT_EQ(woken, 0);
  host_.lanes["till-1"].idle = true;
  reconciler_->Pass();
  EXPECT_EQ(woken, 1);
  reconciler_->Unlisten(ticket);
  host_.Succeed(LastJob());
  reconciler_->Pass();
  EXPECT_EQ(woken, 1);
}

// Another's write to the register (a plain upload, a sync, a delete) may
// have undone what the state verified: the register is read again at its
// lane's next idle look, not a day later; the state's own attempt's end is
// no reason.
TEST_F(DriftTest, AnothersWriteHasTheRegisterReadAgain) {
  Converge(false);
  const auto finished = [this](const std::string& id, const std::string& operation, JobState state) {
    JobNews news;
    news.id = id;
    news.register_id = "till-1";
    news.operation = operation;
    news.state = state;
    reconciler_->Listener()(news);
  };
  finished(Now().job, "goods-sync-apply", JobState::kSucceeded);  // its own
  finished("job-r", "price-list", JobState::kSucceeded);          // a read writes nothing
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 1u);

  finished("job-u", "goods-upload", JobState::kFailed);  // it may have written some lines
  host_.lanes["till-1"].idle = false;
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 1u);  // never beside other work
  host_.lanes["till-1"].idle = true;
  reconciler_->Pass();
  ASSERT_EQ(host_.submits.size(), 2u);
  EXPECT_EQ(host_.submits[1].what, "preview");
  host_.Succeed(LastJob(), Differing(0, 1, 0));
  reconciler_->Pass();
  EXPECT_EQ(Now().state, State::kDrifted);
  reconciler_->Pass();
  EXPECT_EQ(host_.submits.size(), 2u);  // read once
}

}  // namespace
}  // namespace varkel::hub
