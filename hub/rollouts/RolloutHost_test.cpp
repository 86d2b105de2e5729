#include "rollouts/RolloutHost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "base/StandInTool.h"
#include "model/Commands.h"
#include "store/SyncRecords.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A hub whose tool is a stand-in: a read-out of one good, except on the
// register at TCP port 1 ("held"), which waits while the test holds it, and
// at port 3 ("broken"), which ends in failure having written nothing.
class RolloutHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hub-rollout-host-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    const Settings settings = StandInToolSettings(dir_,
                                                  "if [ \"$4\" = 1 ]; then while [ -e " + Hold() +
                                                      " ]; do sleep 0.02; done; fi\n"
                                                      "if [ \"$4\" = 3 ]; then exit 1; fi\n"
                                                      "cp " +
                                                      (dir_ / "readout.txt").string() + " \"$7\"\n",
                                                  {{"held", 1}, {"free", 2}, {"broken", 3}});
    std::ofstream(dir_ / "readout.txt", std::ios::binary)
        << "\"1\",\"Chleb\",\"\",\"4.20\",\"\",\"\",\"1\",\"0\",\"1\",\"2\",\"0\"\r\n";
    hub_ = std::make_unique<Hub>(settings);
    host_ = std::make_unique<HubRolloutHost>(*hub_, kPriceList, [this](const json& desired) {
      asked_.push_back(desired);
      ToolRequest request;
      request.arguments = {"3", kExchangeFile};
      request.read_output = true;
      return request;
    });
    rollout_.id = "r-1";
    rollout_.caller = "erp";
    rollout_.desired = {{"goods", json::array({{{"plu", 1}}})}, {"delete_missing", false}};
  }
  void TearDown() override {
    fs::remove(Hold());
    host_.reset();
    hub_.reset();
    fs::remove_all(dir_);
  }

  std::string Hold() const { return (dir_ / "hold").string(); }

  // The job once it is no longer `from` (or, if it never changes, as it is
  // after 2000 looks).
  RolloutJob After(const std::string& id, JobState from) {
    std::optional<RolloutJob> job;
    for (int i = 0; i < 2000; ++i) {
      job = host_->JobOf(id);
      if (!job || job->state != from) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return job.value_or(RolloutJob{});
  }
  RolloutJob Ended(const std::string& id) {
    After(id, JobState::kQueued);
    return After(id, JobState::kRunning);
  }

  fs::path dir_;
  std::unique_ptr<Hub> hub_;
  std::unique_ptr<HubRolloutHost> host_;
  std::vector<json> asked_;
  Rollout rollout_;
};

// The sync is the register's job of the rollout, asked for by the rollout's
// caller with the rollout's desired state, and its end is the job's.
TEST_F(RolloutHostTest, ARegistersSyncIsAJobOfTheRolloutThatEndsAsTheJobDoes) {
  const std::string id = host_->SubmitApply(rollout_, "free");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], rollout_.desired);
  const json job = hub_->JobJson(id).value_or(json());
  EXPECT_EQ(job["register"], "free");
  EXPECT_EQ(job["operation"], "price-list");
  EXPECT_EQ(job["rollout"], "r-1");
  EXPECT_EQ(job["caller"], "erp");

  const RolloutJob done = Ended(id);
  EXPECT_EQ(done.state, JobState::kSucceeded);
  EXPECT_EQ(done.failure, "");
  EXPECT_EQ(done.result["goods"].size(), 1u) << done.result.dump();

  const RolloutJob failed = Ended(host_->SubmitApply(rollout_, "broken"));
  EXPECT_EQ(failed.state, JobState::kFailed);
  EXPECT_NE(failed.failure, "");
  EXPECT_FALSE(host_->JobOf("no-such-job"));
}

TEST_F(RolloutHostTest, OnlyAJobThatHasNotStartedIsCancelled) {
  std::ofstream(Hold()) << "x";
  const std::string running = host_->SubmitApply(rollout_, "held");
  ASSERT_EQ(After(running, JobState::kQueued).state, JobState::kRunning);
  const std::string queued = host_->SubmitApply(rollout_, "held");
  EXPECT_FALSE(host_->Cancel(running));
  EXPECT_TRUE(host_->Cancel(queued));
  const auto cancelled = host_->JobOf(queued);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->state, JobState::kFailed);
  EXPECT_EQ(cancelled->failure, "cancelled");
  EXPECT_FALSE(host_->Cancel(queued)) << "an ended job is not cancelled again";
  fs::remove(Hold());
  EXPECT_EQ(Ended(running).state, JobState::kSucceeded);
}

// After a restart between a submit and its record, the rollout finds its job
// again: the register's job of that rollout and of the sync, and no other.
TEST_F(RolloutHostTest, TheJobOfARolloutOnARegisterIsFoundAgain) {
  ToolRequest read;
  read.arguments = {"2", kExchangeFile};
  read.read_output = true;
  const std::string id = host_->SubmitApply(rollout_, "free");
  hub_->Submit("free", kSales, read, 0, std::nullopt, Hub::Origin{"erp", "r-1"});  // newer, but not the sync
  Rollout other = rollout_;
  other.id = "r-2";
  host_->SubmitApply(other, "broken");
  EXPECT_EQ(host_->JobFor("r-1", "free"), id);
  EXPECT_FALSE(host_->JobFor("r-1", "broken"));
  EXPECT_FALSE(host_->JobFor("r-3", "free"));
  Ended(id);
}

TEST_F(RolloutHostTest, TheSnapshotIsTheOneItsJobTookOnThatRegister) {
  const Job::Time now = std::chrono::system_clock::now();
  TakeSnapshot(hub_->Records(), "free", "goods", "j-1", "a", now);
  const std::string taken = TakeSnapshot(hub_->Records(), "free", "goods", "j-2", "b", now);
  TakeSnapshot(hub_->Records(), "held", "goods", "j-3", "c", now);
  EXPECT_EQ(host_->SnapshotOf("free", "j-2"), taken);
  EXPECT_FALSE(host_->SnapshotOf("held", "j-2"));
  EXPECT_FALSE(host_->SnapshotOf("free", "j-3"));
}

}  // namespace
}  // namespace varkel::hub
