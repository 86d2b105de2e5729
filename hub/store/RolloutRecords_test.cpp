#include "store/RolloutRecords.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class RolloutRecordsTest : public ::testing::Test {
 protected:
  RolloutRecordsTest() : dir_(fs::temp_directory_path() / ("hub-rollout-records-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
  }
  ~RolloutRecordsTest() override {
    journal_.reset();
    fs::remove_all(dir_);
  }

  // The hub's next life on the same journal.
  void Reopen() {
    journal_.reset();
    journal_ = std::make_unique<Journal>(dir_);
  }

  Rollout Add(Rollout rollout) {
    journal_->Write([&] { AddRollout(*journal_, rollout); });
    return rollout;
  }

  std::optional<Rollout> Find(const std::string& id) {
    std::optional<Rollout> found;
    journal_->Read([&] { found = FindRollout(*journal_, id); });
    return found;
  }

  fs::path dir_;
  std::unique_ptr<Journal> journal_;
};

Rollout Sample() {
  Rollout rollout;
  rollout.created = Job::Time{std::chrono::milliseconds(1'700'000'000'123)};
  rollout.caller = "erp";
  rollout.canary = "till-2";
  rollout.stop_on_failure = false;
  rollout.desired = {{"goods", json::array({{{"plu", 1}, {"name", "Chleb żytni"}, {"price", "4.20"}}})},
                     {"delete_missing", true}};
  // Written out of their order: read back by position.
  rollout.parts = {RolloutPart::Waiting("till-1", 1), RolloutPart::Waiting("till-3", 2),
                   RolloutPart::Waiting("till-2", 0)};
  return rollout;
}

// A rollout outlives the hub's life: what a new life reads is what was
// written, every part in its place.
TEST_F(RolloutRecordsTest, ARolloutReadsBackAsItWasWrittenInTheNextLife) {
  Rollout rollout = Add(Sample());
  ASSERT_FALSE(rollout.id.empty());
  RolloutPart canary = rollout.parts[2];
  canary.job = "j-7";
  canary.state = PartState::kSucceeded;
  canary.difference_size = 0;  // nothing differed, which is not "not known"
  canary.outcome = "verified";
  canary.snapshot = "snap-j-7";
  RolloutPart second = rollout.parts[0];
  second.job = "j-8";
  second.state = PartState::kRunning;
  journal_->Write([&] {
    SavePart(*journal_, rollout.id, canary);
    SavePart(*journal_, rollout.id, second);
    SaveRolloutState(*journal_, rollout.id, RolloutState::kStopped);
  });
  Reopen();
  const auto read = Find(rollout.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->created, rollout.created);
  EXPECT_EQ(read->kind, "goods");
  EXPECT_EQ(read->desired, rollout.desired);
  EXPECT_EQ(read->ToJson().dump(), json({{"id", rollout.id},
                                         {"created", IsoTime(rollout.created)},
                                         {"caller", "erp"},
                                         {"state", "stopped"},
                                         {"canary", "till-2"},
                                         {"stop_on_failure", false},
                                         {"registers",
                                          {{{"register", "till-2"},
                                            {"state", "succeeded"},
                                            {"job", "j-7"},
                                            {"difference_size", 0},
                                            {"outcome", "verified"},
                                            {"snapshot", "snap-j-7"}},
                                           {{"register", "till-1"},
                                            {"state", "running"},
                                            {"job", "j-8"},
                                            {"difference_size", nullptr},
                                            {"outcome", nullptr},
                                            {"snapshot", nullptr}},
                                           {{"register", "till-3"},
                                            {"state", "waiting"},
                                            {"job", nullptr},
                                            {"difference_size", nullptr},
                                            {"outcome", nullptr},
                                            {"snapshot", nullptr}}}}})
                                       .dump());
  EXPECT_FALSE(Find(rollout.id + "0"));
}

// A hub without tokens has no caller's name: null, as on its jobs, not "".
TEST_F(RolloutRecordsTest, ARolloutAskedWithoutATokenHasANullCaller) {
  Rollout rollout = Sample();
  rollout.caller.clear();
  rollout = Add(rollout);
  EXPECT_EQ(Find(rollout.id)->ToJson()["caller"], nullptr);
}

// Every state is kept under its own name: none reads back as another.
TEST_F(RolloutRecordsTest, EveryStateReadsBackAsItself) {
  const PartState parts[] = {PartState::kWaiting,   PartState::kQueued, PartState::kRunning,
                             PartState::kSucceeded, PartState::kFailed, PartState::kSkipped};
  const RolloutState wholes[] = {RolloutState::kRunning, RolloutState::kSucceeded, RolloutState::kFailed,
                                 RolloutState::kStopped};
  Rollout rollout;
  rollout.desired = {{"goods", json::array()}};
  rollout.parts = {RolloutPart::Waiting("till", 0)};
  rollout = Add(rollout);
  for (const PartState state : parts) {
    rollout.parts[0].state = state;
    journal_->Write([&] { SavePart(*journal_, rollout.id, rollout.parts[0]); });
    EXPECT_EQ(Find(rollout.id)->parts.at(0).state, state) << PartStateName(state);
  }
  for (const RolloutState state : wholes) {
    journal_->Write([&] { SaveRolloutState(*journal_, rollout.id, state); });
    EXPECT_EQ(Find(rollout.id)->state, state) << RolloutStateName(state);
  }
}

// Ids do not repeat, the listing is newest first and bounded, and the
// rollouts a new life resumes are the running ones, oldest first.
TEST_F(RolloutRecordsTest, IdsAreNewAndTheListsKeepTheirOrder) {
  std::vector<std::string> ids;
  for (const RolloutState state : {RolloutState::kRunning, RolloutState::kSucceeded, RolloutState::kRunning,
                                   RolloutState::kFailed, RolloutState::kRunning}) {
    Rollout rollout;
    rollout.desired = {{"goods", json::array()}};
    rollout.state = state;
    ids.push_back(Add(rollout).id);
  }
  Reopen();
  ids.push_back(Add(Sample()).id);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "an id was given twice";
  std::vector<std::string> recent;
  std::vector<std::string> running;
  journal_->Read([&] {
    for (const Rollout& r : RecentRollouts(*journal_, 3)) recent.push_back(r.id);
    running = RunningRollouts(*journal_);
  });
  EXPECT_EQ(recent, (std::vector<std::string>{ids[5], ids[4], ids[3]}));
  EXPECT_EQ(running, (std::vector<std::string>{ids[0], ids[2], ids[4], ids[5]}));
}

}  // namespace
}  // namespace varkel::hub
