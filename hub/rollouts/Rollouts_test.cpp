#include "rollouts/Rollouts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/Refused.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The hub as the coordinator sees it: jobs that end when the test says.
class FakeHost : public RolloutHost {
 public:
  // Under the mutex.
  void RefuseIfAsked(const std::string& register_id) {
    if (const auto refusal = refuse.find(register_id); refusal != refuse.end()) {
      const std::string kind = refusal->second;
      refuse.erase(refusal);
      throw Refused(kind, "refused");
    }
  }
  std::string SubmitApply(const Rollout& rollout, const std::string& register_id) override {
    std::lock_guard lock(mutex);
    RefuseIfAsked(register_id);
    const std::string id = "job-" + register_id + "-" + std::to_string(++made);
    jobs[id] = RolloutJob{};
    queued[{rollout.id, register_id}] = id;
    submitted.push_back(register_id);
    // The job is queued, but the hub goes before its id is on record.
    if (lose_id.erase(register_id) > 0) throw std::runtime_error("the hub stopped");
    return id;
  }
  std::optional<RolloutJob> JobOf(const std::string& job_id) override {
    std::lock_guard lock(mutex);
    const auto found = jobs.find(job_id);
    if (found == jobs.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> SnapshotOf(const std::string&, const std::string& job_id) override {
    std::lock_guard lock(mutex);
    const auto found = snapshots.find(job_id);
    if (found == snapshots.end()) return std::nullopt;
    return found->second;
  }
  bool Cancel(const std::string& job_id) override {
    std::lock_guard lock(mutex);
    RolloutJob& job = jobs.at(job_id);
    if (job.state != JobState::kQueued) return false;
    job.state = JobState::kFailed;
    job.failure = "cancelled";
    return true;
  }
  std::optional<std::string> JobFor(const std::string& rollout, const std::string& register_id) override {
    std::lock_guard lock(mutex);
    const auto found = queued.find({rollout, register_id});
    if (found == queued.end()) return std::nullopt;
    return found->second;
  }

  DesiredRecord SetDesired(const Rollout& rollout, const std::string& register_id) override {
    std::lock_guard lock(mutex);
    RefuseIfAsked(register_id);
    set.push_back(register_id);
    DesiredRecord& record = desired[register_id];
    if (record.version == 0 || record.body != rollout.desired) {
      record.register_id = register_id;
      record.kind = "goods";
      record.body = rollout.desired;
      record.version += 1;
      record.state = DesiredStateName::kPending;
      record.reason = "new";
      record.set_by = rollout.id;
    }
    // Set, but the hub goes before the rollout records it.
    if (lose_set.erase(register_id) > 0) throw std::runtime_error("the hub stopped");
    return record;
  }
  std::optional<DesiredRecord> DesiredOf(const std::string& register_id) override {
    std::lock_guard lock(mutex);
    const auto found = desired.find(register_id);
    if (found == desired.end()) return std::nullopt;
    return found->second;
  }

  // The register's desired state moves on as the reconciler would move it.
  void Desired(const std::string& register_id, DesiredStateName state, const std::string& reason = "") {
    std::lock_guard lock(mutex);
    DesiredRecord& record = desired.at(register_id);
    record.state = state;
    record.reason = reason;
  }
  // Converged by an apply that succeeded with this result.
  void Converged(const std::string& register_id, json result) {
    std::lock_guard lock(mutex);
    DesiredRecord& record = desired.at(register_id);
    record.job = "job-desired-" + register_id + "-" + std::to_string(++made);
    record.role = DesiredJobRole::kNone;  // the attempt has ended
    record.state = DesiredStateName::kConverged;
    record.reason.clear();
    record.last_verified = Job::Time{std::chrono::seconds(1'700'000'100)};
    jobs[record.job] = RolloutJob{JobState::kSucceeded, "", std::move(result)};
  }

  std::string JobOfRegister(const std::string& register_id) const {
    std::string last;
    for (const auto& [key, id] : queued) {
      if (key.second == register_id) last = id;
    }
    return last;
  }
  void End(const std::string& register_id, const std::string& failure = "", json result = json::object()) {
    std::lock_guard lock(mutex);
    RolloutJob& job = jobs.at(JobOfRegister(register_id));
    job.state = failure.empty() ? JobState::kSucceeded : JobState::kFailed;
    job.failure = failure;
    job.result = std::move(result);
  }

  std::vector<std::string> Submitted() {
    std::lock_guard lock(mutex);
    return submitted;
  }

  std::mutex mutex;  // the coordinator's own thread uses it too
  std::map<std::string, RolloutJob> jobs;
  std::map<std::string, std::string> snapshots;  // taken by a job whose result does not name them
  std::map<std::pair<std::string, std::string>, std::string> queued;
  std::vector<std::string> submitted;
  std::map<std::string, std::string> refuse;  // the register's next submit is refused with this kind
  std::set<std::string> lose_id;
  int made = 0;
  std::map<std::string, DesiredRecord> desired;  // each register's desired goods state
  std::vector<std::string> set;                  // the registers whose desired state was set, in order
  std::set<std::string> lose_set;
};

json SyncResult(int add, int change, int remove, const std::string& snapshot) {
  return {
      {"mode", "apply"},
      {"difference", {{"counts", {{"add", add}, {"change", change}, {"delete", remove}, {"kept", 4}, {"equal", 9}}}}},
      {"snapshot", snapshot},
      {"verified", true}};
}

class RolloutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hub-rollouts-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
    rollouts_ = std::make_unique<Rollouts>(*journal_, host_, false);
  }
  void TearDown() override {
    rollouts_.reset();
    journal_.reset();
    fs::remove_all(dir_);
  }

  // A rollout of these registers, the canary (if any) one of them.
  std::string Start(const std::vector<std::string>& registers, const std::string& canary = "",
                    bool stop_on_failure = true, bool sets_desired = false) {
    Rollout rollout;
    rollout.sets_desired = sets_desired;
    rollout.created = Job::Time{std::chrono::seconds(1'700'000'000)};
    rollout.caller = "erp";
    rollout.canary = canary;
    rollout.stop_on_failure = stop_on_failure;
    rollout.desired = {{"goods", json::array({{{"plu", 1}, {"name", "A"}}})}, {"delete_missing", false}};
    int next = 1;
    for (const auto& r : registers) rollout.parts.push_back(RolloutPart::Waiting(r, r == canary ? 0 : next++));
    return rollouts_->Start(rollout).id;
  }
  Rollout Now(const std::string& id) { return rollouts_->Find(id).value(); }
  std::map<std::string, std::string> States(const std::string& id) {
    std::map<std::string, std::string> states;
    for (const auto& part : Now(id).parts) states[part.register_id] = PartStateName(part.state);
    return states;
  }
  // A new life of the hub on the same journal.
  void Restart() {
    rollouts_.reset();
    journal_.reset();
    journal_ = std::make_unique<Journal>(dir_);
    rollouts_ = std::make_unique<Rollouts>(*journal_, host_, false);
  }

  fs::path dir_;
  FakeHost host_;
  std::unique_ptr<Journal> journal_;
  std::unique_ptr<Rollouts> rollouts_;
};

using Strings = std::vector<std::string>;
using Parts = std::map<std::string, std::string>;

TEST_F(RolloutsTest, TheCanaryRunsAloneAndOnlyOnceVerifiedAreTheRestSubmittedAtOnce) {
  const std::string id = Start({"till-1", "till-2", "till-3"}, "till-2");
  rollouts_->Advance();
  EXPECT_EQ(host_.submitted, Strings{"till-2"});
  host_.jobs.at(host_.JobOfRegister("till-2")).state = JobState::kRunning;
  rollouts_->Advance();
  EXPECT_EQ(host_.submitted, Strings{"till-2"}) << "the rest started before the canary ended";
  EXPECT_EQ(States(id), (Parts{{"till-1", "waiting"}, {"till-2", "running"}, {"till-3", "waiting"}}));

  host_.End("till-2", "", SyncResult(1, 2, 0, "snap-2"));
  rollouts_->Advance();
  EXPECT_EQ(host_.submitted, (Strings{"till-2", "till-1", "till-3"})) << "not all the rest at once";
  EXPECT_EQ(Now(id).state, RolloutState::kRunning);

  host_.End("till-1", "", SyncResult(0, 0, 0, "snap-1"));
  host_.End("till-3", "", SyncResult(0, 5, 1, "snap-3"));
  rollouts_->Advance();
  const json shown = Now(id).ToJson();
  EXPECT_EQ(shown["state"], "succeeded");
  EXPECT_EQ(shown["canary"], "till-2");
  EXPECT_EQ(shown["caller"], "erp");
  EXPECT_EQ(shown["created"], "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(shown["registers"][0], (json{{"register", "till-2"},
                                         {"state", "succeeded"},
                                         {"job", host_.JobOfRegister("till-2")},
                                         {"difference_size", 3},
                                         {"outcome", "verified"},
                                         {"snapshot", "snap-2"}}));
  EXPECT_EQ(shown["registers"][2]["difference_size"], 6);
  EXPECT_EQ(shown["registers"][2]["snapshot"], "snap-3");
}

// A canary that fails starts no other register, whether or not the rollout
// stops on failure: finding that out is what the canary is for.
TEST_F(RolloutsTest, AFailedCanaryStartsNoOther) {
  for (const bool stop_on_failure : {true, false}) {
    host_.submitted.clear();
    const std::string id = Start({"till-1", "till-2", "till-3"}, "till-1", stop_on_failure);
    rollouts_->Advance();
    json mismatch = SyncResult(1, 0, 0, "snap-1");
    mismatch["verified"] = false;
    host_.End("till-1", "verify_mismatch", mismatch);
    rollouts_->Advance();
    rollouts_->Advance();
    EXPECT_EQ(host_.submitted, Strings{"till-1"}) << stop_on_failure;
    EXPECT_EQ(States(id), (Parts{{"till-1", "failed"}, {"till-2", "skipped"}, {"till-3", "skipped"}}));
    const Rollout now = Now(id);
    EXPECT_EQ(now.state, RolloutState::kStopped);
    EXPECT_EQ(now.parts[0].outcome, "verify_mismatch");
    EXPECT_EQ(now.parts[0].snapshot, "snap-1") << "the state to go back to is named even when it failed";
  }
}

// When another register fails, one not yet submitted (its queue was full)
// and one whose job is still queued are skipped if the rollout stops on
// failure, the queued job cancelled; one already running runs on. When it
// does not stop, they all go on.
TEST_F(RolloutsTest, AfterAFailureNoNewRegisterStartsWhenTheRolloutStopsOnFailure) {
  for (const bool stop_on_failure : {true, false}) {
    host_.submitted.clear();
    host_.refuse["till-5"] = "queue_full";
    const std::string id = Start({"till-1", "till-2", "till-3", "till-4", "till-5"}, "till-1", stop_on_failure);
    rollouts_->Advance();
    host_.End("till-1", "", SyncResult(1, 0, 0, "snap-1"));
    rollouts_->Advance();
    EXPECT_EQ(host_.submitted, (Strings{"till-1", "till-2", "till-3", "till-4"}));
    EXPECT_EQ(States(id)["till-5"], "waiting");
    host_.jobs.at(host_.JobOfRegister("till-3")).state = JobState::kRunning;
    host_.End("till-2", "refused");
    rollouts_->Advance();
    if (stop_on_failure) {
      EXPECT_EQ(States(id), (Parts{{"till-1", "succeeded"},
                                   {"till-2", "failed"},
                                   {"till-3", "running"},
                                   {"till-4", "skipped"},
                                   {"till-5", "skipped"}}));
      EXPECT_EQ(host_.jobs.at(host_.JobOfRegister("till-4")).failure, "cancelled");
      EXPECT_EQ(Now(id).parts[3].outcome, "cancelled");
      EXPECT_EQ(Now(id).parts[3].job, host_.JobOfRegister("till-4")) << "the cancelled job is still named";
    } else {
      EXPECT_EQ(host_.submitted.back(), "till-5");
      EXPECT_EQ(States(id)["till-4"], "queued");
      EXPECT_EQ(States(id)["till-5"], "queued");
      host_.End("till-4");
      host_.End("till-5");
    }
    rollouts_->Advance();
    EXPECT_EQ(Now(id).state, RolloutState::kRunning) << "ended while a register still ran";
    host_.End("till-3");
    rollouts_->Advance();
    EXPECT_EQ(Now(id).state, stop_on_failure ? RolloutState::kStopped : RolloutState::kFailed);
  }
}

// A register the hub refuses for good (gone from its settings) fails its
// part and, stopping on failure, the rest are not started.
TEST_F(RolloutsTest, ASubmitRefusedForGoodIsAFailure) {
  host_.refuse["till-1"] = "unknown_register";
  const std::string id = Start({"till-1", "till-2"});
  rollouts_->Advance();
  EXPECT_TRUE(host_.submitted.empty());
  EXPECT_EQ(States(id), (Parts{{"till-1", "failed"}, {"till-2", "skipped"}}));
  EXPECT_EQ(Now(id).parts[0].outcome, "unknown_register");
  EXPECT_EQ(Now(id).state, RolloutState::kStopped);
}

// A new life goes on from the record: a job the hub interrupted fails its
// register (never verified) and still names the snapshot it took, and a job queued just before the hub went is
// found again rather than submitted twice.
TEST_F(RolloutsTest, ANewLifeResumesFromTheRecord) {
  host_.lose_id.insert("till-1");
  const std::string id = Start({"till-1", "till-2", "till-3"}, "till-1");
  rollouts_->Advance();
  Restart();
  rollouts_->Advance();
  EXPECT_EQ(host_.submitted, Strings{"till-1"}) << "the canary was submitted again";
  EXPECT_EQ(Now(id).parts[0].job, host_.JobOfRegister("till-1"));

  host_.End("till-1", "", SyncResult(2, 0, 0, "snap-1"));
  rollouts_->Advance();
  host_.jobs.at(host_.JobOfRegister("till-2")).state = JobState::kRunning;
  rollouts_->Advance();
  Restart();
  host_.End("till-2", "interrupted", nullptr);  // as the hub records a job it stopped in: no result
  host_.snapshots[host_.JobOfRegister("till-2")] = "snap-2";
  host_.End("till-3", "", SyncResult(0, 0, 0, "snap-3"));
  rollouts_->Advance();
  const Rollout now = Now(id);
  EXPECT_EQ(now.state, RolloutState::kFailed);
  EXPECT_EQ(States(id), (Parts{{"till-1", "succeeded"}, {"till-2", "failed"}, {"till-3", "succeeded"}}));
  EXPECT_EQ(now.parts[1].outcome, "interrupted");
  EXPECT_EQ(now.parts[1].snapshot, "snap-2") << "what it read before the hub went is not restorable";
  EXPECT_EQ(host_.submitted, (Strings{"till-1", "till-2", "till-3"}));
}

// Marked queued, but no job was made (the hub went before it queued it):
// a new life submits it.
TEST_F(RolloutsTest, APartMarkedQueuedWithoutAJobIsSubmittedInTheNextLife) {
  const std::string id = Start({"till-1"});
  Rollout rollout = Now(id);
  rollout.parts[0].state = PartState::kQueued;
  journal_->Write([&] { SavePart(*journal_, id, rollout.parts[0]); });
  Restart();
  rollouts_->Advance();
  EXPECT_EQ(host_.submitted, Strings{"till-1"});
  EXPECT_EQ(States(id)["till-1"], "queued");
}

// A job forgotten before its end was taken never counts as verified.
TEST_F(RolloutsTest, AForgottenJobFailsItsRegister) {
  const std::string id = Start({"till-1"});
  rollouts_->Advance();
  host_.jobs.clear();
  rollouts_->Advance();
  EXPECT_EQ(Now(id).parts[0].state, PartState::kFailed);
  EXPECT_EQ(Now(id).parts[0].outcome, "unknown");
  EXPECT_EQ(Now(id).state, RolloutState::kFailed);
}

// The coordinator's own thread is woken by news and ends the rollout
// without anyone calling Advance.
TEST_F(RolloutsTest, ItsOwnThreadAdvancesWhenWoken) {
  rollouts_ = std::make_unique<Rollouts>(*journal_, host_, true, std::chrono::hours(1));
  const std::string id = Start({"till-1"});
  const auto until = [&](RolloutState state) {
    for (int i = 0; i < 1000 && Now(id).state != state; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      rollouts_->Waker()();
    }
    return Now(id).state;
  };
  for (int i = 0; i < 1000 && host_.Submitted().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rollouts_->Waker()();
  }
  ASSERT_EQ(host_.Submitted(), Strings{"till-1"});
  host_.End("till-1", "", SyncResult(0, 0, 0, "snap-1"));
  EXPECT_EQ(until(RolloutState::kSucceeded), RolloutState::kSucceeded);
}

// A pass that found no rollout running reads nothing more, but a rollout
// started after it is taken up by the next pass.
TEST_F(RolloutsTest, ARolloutStartedAfterAnIdlePassIsAdvanced) {
  rollouts_->Advance();
  const std::string first = Start({"till-1"});
  rollouts_->Advance();
  EXPECT_EQ(host_.Submitted(), Strings{"till-1"});
  host_.End("till-1", "", SyncResult(0, 0, 0, "snap-1"));
  rollouts_->Advance();
  EXPECT_EQ(Now(first).state, RolloutState::kSucceeded);
  rollouts_->Advance();  // none running now
  const std::string second = Start({"till-2"});
  rollouts_->Advance();
  EXPECT_EQ(host_.Submitted(), (Strings{"till-1", "till-2"}));
  EXPECT_EQ(States(second)["till-2"], "queued");
}

// A rollout that sets desired states submits no job: it sets the canary's
// desired state alone, the rest only once the canary converged, and each
// register's part follows its state, pending however long its register is
// away; the rollout ends once every one converged.
TEST_F(RolloutsTest, ADesiredRolloutSetsTheCanaryFirstAndFollowsEachStateUntilConverged) {
  const std::string id = Start({"till-1", "till-2", "till-3"}, "till-2", true, true);
  rollouts_->Advance();
  EXPECT_EQ(host_.set, Strings{"till-2"});
  EXPECT_EQ(States(id), (Parts{{"till-1", "waiting"}, {"till-2", "pending"}, {"till-3", "waiting"}}));
  host_.Desired("till-2", DesiredStateName::kApplying);
  rollouts_->Advance();
  EXPECT_EQ(host_.set, Strings{"till-2"}) << "the rest set before the canary converged";
  EXPECT_EQ(States(id)["till-2"], "pending");

  host_.Converged("till-2", SyncResult(1, 2, 0, "snap-2"));
  rollouts_->Advance();
  EXPECT_EQ(host_.set, (Strings{"till-2", "till-1", "till-3"}));
  EXPECT_TRUE(host_.submitted.empty()) << "a job of its own was submitted";
  host_.Desired("till-1", DesiredStateName::kPending, "unreachable");
  host_.Converged("till-3", SyncResult(0, 0, 0, "snap-3"));
  for (int pass = 0; pass < 3; ++pass) rollouts_->Advance();
  EXPECT_EQ(States(id), (Parts{{"till-1", "pending"}, {"till-2", "succeeded"}, {"till-3", "succeeded"}}));
  EXPECT_EQ(Now(id).state, RolloutState::kRunning) << "ended while a register was still away";

  host_.Converged("till-1", SyncResult(0, 1, 0, "snap-1"));
  rollouts_->Advance();
  const json shown = Now(id).ToJson();
  EXPECT_EQ(shown["state"], "succeeded");
  EXPECT_EQ(shown["desired"], true);
  EXPECT_EQ(shown["registers"][0], (json{{"register", "till-2"},
                                         {"state", "succeeded"},
                                         {"job", host_.desired.at("till-2").job},
                                         {"difference_size", 3},
                                         {"outcome", "verified"},
                                         {"snapshot", "snap-2"},
                                         {"desired_version", 1}}));
  EXPECT_EQ(shown["registers"][1]["difference_size"], 1);
  EXPECT_EQ(host_.desired.at("till-1").set_by, id) << "not set in the rollout's name";
}

// How a part ends with its register's desired state: a cause that retrying
// will not mend fails it, a state found changed once verified counts as
// reached, and a state discarded or replaced by another list before it
// converged can no longer say the register holds the rollout's.
TEST_F(RolloutsTest, ADesiredPartEndsAsItsDesiredStateDoes) {
  struct Case {
    const char* name;
    std::function<void(FakeHost&)> change;
    const char* state;
    const char* outcome;
  };
  const Case cases[] = {
      {"failed", [](FakeHost& h) { h.Desired("till-1", DesiredStateName::kFailed, "refused"); }, "failed", "refused"},
      {"retry wait", [](FakeHost& h) { h.Desired("till-1", DesiredStateName::kPending, "retry_wait"); }, "pending", ""},
      {"drifted, verified before",
       [](FakeHost& h) {
         h.Converged("till-1", SyncResult(1, 0, 0, "snap-1"));
         h.Desired("till-1", DesiredStateName::kDrifted, "drift_found");
       },
       "succeeded", "verified"},
      {"drifted, never verified", [](FakeHost& h) { h.Desired("till-1", DesiredStateName::kDrifted, "drift_found"); },
       "pending", ""},
      {"discarded", [](FakeHost& h) { h.desired.erase("till-1"); }, "failed", "discarded"},
      {"superseded", [](FakeHost& h) { h.desired.at("till-1").version += 1; }, "failed", "superseded"},
  };
  for (const Case& c : cases) {
    host_.desired.clear();
    const std::string id = Start({"till-1"}, "", true, true);
    rollouts_->Advance();
    c.change(host_);
    rollouts_->Advance();
    const Rollout now = Now(id);
    EXPECT_STREQ(PartStateName(now.parts[0].state), c.state) << c.name;
    EXPECT_EQ(now.parts[0].outcome, c.outcome) << c.name;
    EXPECT_EQ(now.state, std::string(c.state) == "pending"  ? RolloutState::kRunning
                         : std::string(c.state) == "failed" ? RolloutState::kFailed
                                                            : RolloutState::kSucceeded)
        << c.name;
  }
}

// A canary whose desired state failed sets no other register; a failure
// among the rest skips those not yet set (their register refused for now)
// when the rollout stops on failure, and leaves those set to converge: the
// rollout ends once they have.
TEST_F(RolloutsTest, ADesiredFailureStopsWhatIsNotYetSet) {
  const std::string canary = Start({"till-1", "till-2"}, "till-1", false, true);
  rollouts_->Advance();
  host_.Desired("till-1", DesiredStateName::kFailed, "refused");
  rollouts_->Advance();
  EXPECT_EQ(host_.set, Strings{"till-1"});
  EXPECT_EQ(States(canary), (Parts{{"till-1", "failed"}, {"till-2", "skipped"}}));
  EXPECT_EQ(Now(canary).state, RolloutState::kStopped);

  host_.set.clear();
  host_.desired.clear();
  host_.refuse["till-3"] = "queue_full";
  const std::string id = Start({"till-1", "till-2", "till-3"}, "", true, true);
  rollouts_->Advance();
  EXPECT_EQ(host_.set, (Strings{"till-1", "till-2"}));
  EXPECT_EQ(States(id)["till-3"], "waiting") << "a refusal for now is not the register's end";
  host_.Desired("till-1", DesiredStateName::kFailed, "refused");
  rollouts_->Advance();
  EXPECT_EQ(States(id), (Parts{{"till-1", "failed"}, {"till-2", "pending"}, {"till-3", "skipped"}}));
  EXPECT_EQ(Now(id).state, RolloutState::kRunning);
  host_.Converged("till-2", SyncResult(0, 0, 0, "snap-2"));
  rollouts_->Advance();
  EXPECT_EQ(Now(id).state, RolloutState::kStopped);
  EXPECT_EQ(host_.set, (Strings{"till-1", "till-2"}));
}

// A life that went between a set and its record sets the same list again,
// which makes no new version; a pending part is read back pending.
TEST_F(RolloutsTest, ADesiredPartResumesInANewLife) {
  host_.lose_set.insert("till-1");
  const std::string id = Start({"till-1", "till-2"}, "", true, true);
  rollouts_->Advance();
  EXPECT_EQ(States(id)["till-1"], "waiting");
  Restart();
  rollouts_->Advance();
  EXPECT_EQ(host_.set, (Strings{"till-1", "till-1", "till-2"})) << "the set the hub went in, not made again";
  Restart();
  EXPECT_EQ(States(id), (Parts{{"till-1", "pending"}, {"till-2", "pending"}}));
  EXPECT_EQ(Now(id).parts[0].version, 1);
  EXPECT_TRUE(Now(id).sets_desired);
  host_.Converged("till-1", SyncResult(0, 0, 0, "snap-1"));
  host_.Converged("till-2", SyncResult(0, 0, 0, "snap-2"));
  rollouts_->Advance();
  EXPECT_EQ(Now(id).state, RolloutState::kSucceeded);
}

// The hub as it is for a rollout: its jobs in the journal, and the journal
// pruned after each job as the hub prunes it, keeping one finished job.
class JournalHost : public RolloutHost {
 public:
  explicit JournalHost(Journal& journal) : journal_(journal) {}
  std::string SubmitApply(const Rollout& rollout, const std::string& register_id) override {
    Job job;
    job.register_id = register_id;
    job.command = Command{0, "goods-sync-apply", "", nullptr};
    job.rollout = rollout.id;
    job.created = Job::Time{std::chrono::seconds(1'700'000'000)};
    journal_.Add(job);
    return job.id;
  }
  std::optional<RolloutJob> JobOf(const std::string& job_id) override {
    const auto job = journal_.Load(job_id);
    if (!job) return std::nullopt;
    return RolloutJobOf(*job);
  }
  std::optional<std::string> SnapshotOf(const std::string&, const std::string&) override { return std::nullopt; }
  bool Cancel(const std::string&) override { return false; }
  std::optional<std::string> JobFor(const std::string&, const std::string&) override { return std::nullopt; }
  DesiredRecord SetDesired(const Rollout&, const std::string&) override { throw Refused("unexpected", "unexpected"); }
  std::optional<DesiredRecord> DesiredOf(const std::string&) override { return std::nullopt; }

  // Ends the job as the queues would: succeeded, or failed so.
  void End(const std::string& job_id, Job::Time at, std::optional<FailureKind> failure = std::nullopt) {
    Job job = *journal_.Load(job_id);
    job.state = JobState::kSucceeded;
    if (failure) job.Fail(*failure, "it went wrong");
    job.finished = at;
    journal_.Finished(job);
    journal_.Prune(1, 7, 1 << 20, at);
  }

 private:
  Journal& journal_;
};

// Jobs of a running rollout are not forgotten before the rollout has read
// how they ended, however few the journal keeps: every register verified,
// the rollout succeeds, and it still tells each register's end once the
// jobs are gone.
TEST_F(RolloutsTest, ItsJobsOutliveTheJournalsBoundUntilItHasReadThem) {
  JournalHost host(*journal_);
  rollouts_ = std::make_unique<Rollouts>(*journal_, host, false);
  const std::string id = Start({"till-1", "till-2", "till-3"});
  rollouts_->Advance();
  const Rollout started = Now(id);
  Job::Time at = std::chrono::system_clock::now();
  for (const RolloutPart& part : started.parts) {
    ASSERT_FALSE(part.job.empty());
    at += std::chrono::seconds(1);
    host.End(part.job, at);  // each prunes the ones before it, were they not held
  }
  rollouts_->Advance();
  const Rollout ended = Now(id);
  EXPECT_EQ(ended.state, RolloutState::kSucceeded);
  for (const RolloutPart& part : ended.parts) EXPECT_EQ(part.outcome, "verified") << part.register_id;
  // Ended, it holds them no more; what it learnt stays its own.
  journal_->Prune(1, 7, 1 << 20, at);
  EXPECT_FALSE(journal_->Load(started.parts[0].job));
  EXPECT_EQ(journal_->FinishedJobs(), 1u);
  for (const RolloutPart& part : Now(id).parts) EXPECT_EQ(part.outcome, "verified") << part.register_id;
}

// A register ends as its job ended, the job read as the journal keeps it
// (every host reads it so, RolloutJobOf): a cancelled one never ran, any
// other failure fails the register by its kind's name.
TEST_F(RolloutsTest, ARegisterEndsAsItsJobInTheJournalEnded) {
  const struct {
    std::optional<FailureKind> failure;
    const char* state;
    const char* outcome;
  } cases[] = {
      {std::nullopt, "succeeded", "verified"},
      {FailureKind::kCancelled, "skipped", "cancelled"},
      {FailureKind::kInterrupted, "failed", "interrupted"},
      {FailureKind::kVerifyMismatch, "failed", "verify_mismatch"},
  };
  JournalHost host(*journal_);
  rollouts_ = std::make_unique<Rollouts>(*journal_, host, false);
  Job::Time at = Job::Time{std::chrono::seconds(1'700'000'000)};
  for (const auto& c : cases) {
    const std::string id = Start({"till-1"});
    rollouts_->Advance();
    at += std::chrono::seconds(1);
    host.End(Now(id).parts[0].job, at, c.failure);
    rollouts_->Advance();
    const RolloutPart part = Now(id).parts[0];
    EXPECT_STREQ(PartStateName(part.state), c.state) << c.outcome;
    EXPECT_EQ(part.outcome, c.outcome);
  }
}

// Ended rollouts go past kept_rollouts newer ended ones, past keep_days or
// beyond kept_bytes of desired lists counted from the newest ended one,
// which stays; running ones stay whatever their age.
TEST_F(RolloutsTest, EndedRolloutsArePrunedPastTheirBounds) {
  const Job::Time now = Job::Time{std::chrono::seconds(1'700'000'000)} + std::chrono::days(100);
  const struct {
    const char* name;
    size_t kept;
    std::uint64_t kept_bytes;
    std::vector<int> days_old;  // oldest first; a negative one is still running
    std::vector<bool> kept_ones;
  } cases[] = {
      {"kept_rollouts", 2, 1 << 20, {0, 0, 0, 0}, {false, false, true, true}},
      {"keep_days", 100, 1 << 20, {9, 8, 6, 0}, {false, false, true, true}},
      {"kept_bytes", 100, 250, {0, 0, 0, 0}, {false, false, true, true}},
      {"the newest ended however big or old", 100, 10, {9, 9, 9, 9}, {false, false, false, true}},
      {"a running one", 1, 10, {-30, 9, 9}, {true, false, true}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    std::vector<std::string> ids;
    journal_->Write([&] {
      for (const int days : c.days_old) {
        Rollout rollout;
        rollout.created = now - std::chrono::days(std::abs(days));
        rollout.desired = {{"goods", json::array({{{"name", std::string(90, 'n')}}})}};  // about 100 bytes
        rollout.parts = {RolloutPart::Waiting("till-1", 0)};
        AddRollout(*journal_, rollout);
        if (days >= 0) SaveRolloutState(*journal_, rollout.id, RolloutState::kSucceeded);
        ids.push_back(rollout.id);
      }
      PruneRollouts(*journal_, c.kept, 7, c.kept_bytes, now);
    });
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(rollouts_->Find(ids[i]).has_value(), c.kept_ones[i]) << c.name << " " << i;
    }
  }
}

}  // namespace
}  // namespace varkel::hub
