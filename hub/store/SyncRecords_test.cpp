#include "store/SyncRecords.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "model/Commands.h"
#include "store/RolloutRecords.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SyncRecordsTest : public ::testing::Test {
 protected:
  SyncRecordsTest() : dir_(fs::temp_directory_path() / ("hub-sync-records-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
  }
  ~SyncRecordsTest() override {
    journal_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::unique_ptr<Journal> journal_;
};

// A running job's record names its snapshot from the snapshot's commit on,
// so that the hub's next life finds it though the job never ended.
TEST_F(SyncRecordsTest, ARunningJobsRecordNamesTheSnapshotItTook) {
  Job running;
  running.register_id = "till";
  running.command = kPriceList;
  running.created = std::chrono::system_clock::now();
  journal_->Add(running);
  running.state = JobState::kRunning;
  running.started = running.created;
  journal_->Started(running);
  Job queued = running;
  queued.state = JobState::kQueued;
  journal_->Add(queued);

  const std::string id =
      TakeSnapshot(*journal_, "till", "goods", running.id, "x", running.created, "", json{{"mode", "apply"}});
  TakeSnapshot(*journal_, "till", "goods", queued.id, "y", running.created, "", json{{"mode", "apply"}});
  const std::vector<Job> unfinished = journal_->Unfinished();
  ASSERT_EQ(unfinished.size(), 2u);
  EXPECT_EQ(unfinished[0].result, json({{"mode", "apply"}, {"snapshot", id}}));
  EXPECT_TRUE(unfinished[1].result.is_null()) << "only a running job's record is written";
  TakeSnapshot(*journal_, "till", "goods", "j-9", "z", running.created);
  EXPECT_FALSE(journal_->Load("j-9")) << "no job of that id, and none made";
}

TEST_F(SyncRecordsTest, SnapshotsKeepTheirBytes) {
  const Job::Time now = std::chrono::system_clock::now();
  const std::string content("\"1\",\"Mas\x88o\"\r\n\0tail", 18);
  TakeSnapshot(*journal_, "till", "goods", "j-1", "old", now - std::chrono::days(10));
  const std::string new_one = TakeSnapshot(*journal_, "till", "barcodes", "j-2", content, now);
  TakeSnapshot(*journal_, "other", "goods", "j-3", "x", now);

  const auto list = Snapshots(*journal_, "till");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, new_one) << "newest first";
  EXPECT_EQ(list[0].content, content);
  EXPECT_EQ(list[0].kind, "barcodes");
  EXPECT_FALSE(FindSnapshot(*journal_, "other", new_one)) << "another register's snapshot is not this one's";
}

// A sync job that finished and took a snapshot, recorded as the hub does.
std::string SyncJob(Journal& journal, const std::string& register_id, const std::string& content, Job::Time at) {
  Job job;
  job.register_id = register_id;
  job.command = kGoodsUpload;
  job.created = at;
  journal.Add(job);
  TakeSnapshot(journal, register_id, "goods", job.id, content, at);
  job.state = JobState::kSucceeded;
  job.finished = at;
  journal.Finished(job);
  return job.id;
}

// A snapshot goes with the job that took it, its bytes counted as the
// job's, unless a kept rollout names it; then it goes with the rollout.
TEST_F(SyncRecordsTest, SnapshotsGoWithTheirJobsOrTheRolloutThatNamesThem) {
  const Job::Time now = std::chrono::system_clock::now();
  const std::string big(5000, 'g');
  const std::string first = SyncJob(*journal_, "till", big, now);
  const std::string named = SyncJob(*journal_, "till", big, now + std::chrono::seconds(1));
  const std::string last = SyncJob(*journal_, "till", big, now + std::chrono::seconds(2));
  EXPECT_GE(journal_->FinishedBytes(), 3 * big.size()) << "the snapshots count as their jobs' bytes";
  Rollout rollout;
  rollout.created = now;
  rollout.desired = {{"goods", json::array()}};
  rollout.parts = {RolloutPart::Waiting("till", 0)};
  journal_->Write([&] {
    AddRollout(*journal_, rollout);
    rollout.parts[0].job = named;
    rollout.parts[0].state = PartState::kSucceeded;
    rollout.parts[0].snapshot = "snap-" + named;
    SavePart(*journal_, rollout.id, rollout.parts[0]);
    SaveRolloutState(*journal_, rollout.id, RolloutState::kSucceeded);
  });
  // Two snapshots' worth of bytes: the oldest job goes by bytes.
  size_t forgotten = 0;
  const auto gone =
      journal_->Prune(100, 7, 2 * big.size() + big.size() / 2, now + std::chrono::seconds(3),
                      [&](const std::vector<std::string>& ids) { forgotten = ForgetSnapshots(*journal_, ids); });
  EXPECT_EQ(gone, std::vector<std::string>{first});
  EXPECT_EQ(forgotten, 1u);
  EXPECT_FALSE(FindSnapshot(*journal_, "till", "snap-" + first));
  // Its job gone by count, the snapshot a rollout names stays...
  EXPECT_EQ(journal_->Prune(1, 7, 1 << 20, now + std::chrono::seconds(3),
                            [&](const std::vector<std::string>& ids) { ForgetSnapshots(*journal_, ids); }),
            std::vector<std::string>{named});
  EXPECT_TRUE(FindSnapshot(*journal_, "till", "snap-" + named));
  EXPECT_TRUE(FindSnapshot(*journal_, "till", "snap-" + last));
  // ...until the rollout goes (past keep_days, though it is the only one:
  // a newer one is made first).
  Rollout newer = rollout;
  newer.created = now + std::chrono::days(30);
  journal_->Write([&] {
    AddRollout(*journal_, newer);
    SaveRolloutState(*journal_, newer.id, RolloutState::kSucceeded);
    EXPECT_EQ(PruneRollouts(*journal_, 100, 7, 1 << 20, now + std::chrono::days(30)),
              std::vector<std::string>{rollout.id});
  });
  EXPECT_FALSE(FindSnapshot(*journal_, "till", "snap-" + named));
  EXPECT_TRUE(FindSnapshot(*journal_, "till", "snap-" + last)) << "its job is kept";
}

TEST_F(SyncRecordsTest, AppliedValuesFollowWritesAndDeletions) {
  AppliedChange change;
  change.register_id = "till";
  change.kind = "goods";
  change.job = "j-1";
  change.desired = {{"goods", json::array()}, {"delete_missing", true}};
  change.whole_quantities = {{1, true}, {2, false}};
  RecordApplied(*journal_, change);
  EXPECT_EQ(AppliedWholeQuantities(*journal_, "till"), (std::map<long long, bool>{{1, true}, {2, false}}));
  EXPECT_TRUE(AppliedWholeQuantities(*journal_, "other").empty());

  change.job = "j-2";
  change.whole_quantities = {{2, true}};
  change.deleted = {1};
  change.desired["delete_missing"] = false;
  RecordApplied(*journal_, change);
  EXPECT_EQ(AppliedWholeQuantities(*journal_, "till"), (std::map<long long, bool>{{2, true}}));
  EXPECT_EQ(DesiredState(*journal_, "till", "goods"), change.desired);
  EXPECT_FALSE(DesiredState(*journal_, "till", "barcodes"));

  // A write that is no sync leaves the desired state as it was.
  change.job = "j-3";
  change.whole_quantities = {{3, false}};
  change.deleted = {};
  const json desired = change.desired;
  change.desired = nullptr;
  RecordApplied(*journal_, change);
  EXPECT_EQ(AppliedWholeQuantities(*journal_, "till"), (std::map<long long, bool>{{2, true}, {3, false}}));
  EXPECT_EQ(DesiredState(*journal_, "till", "goods"), desired);

  // Before a write, what it names is no longer known; or all of it.
  ForgetWritten(*journal_, "till", {3});
  EXPECT_EQ(AppliedWholeQuantities(*journal_, "till"), (std::map<long long, bool>{{2, true}}));
  ForgetWritten(*journal_, "till", {}, true);
  EXPECT_TRUE(AppliedWholeQuantities(*journal_, "till").empty());
}

// An earlier hub kept the quantity kind by a rule that missed writes: its
// rows are not taken as what the hub wrote.
// The desired state's text made without a copy of its items is the text
// of the object holding them.
TEST(SyncRecordsText, TheDesiredTextIsItsObjectsDump) {
  const json items = json::parse(R"([{"plu": 1, "name": "Chleb \u017cytni \"a\"", "price": "4.20", "group": 0},
                                     {"plu": 2, "barcodes": ["", "59\\1"], "name": null}])");
  for (const char* kind : {"goods", "barcodes"}) {
    for (const bool delete_missing : {false, true}) {
      for (const json& list : {items, json::array()}) {
        EXPECT_EQ(DesiredText(kind, list, delete_missing),
                  (json{{kind, list}, {"delete_missing", delete_missing}}).dump())
            << kind << delete_missing;
      }
    }
  }
}

// The rows as RecordApplied writes them and as any other JSON text says it.
TEST(SyncRecordsText, AnAppliedRowsQuantityKindIsWhatItsJsonSays) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {R"({"whole_quantities":true})", true},
      {R"({"whole_quantities":false})", false},
      {R"({ "whole_quantities" : true })", true},
      {R"({"whole_quantities":1})", std::nullopt},
      {R"({})", std::nullopt},
      {"true", std::nullopt},
      {"{\"whole_quantities\":tru", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(WholeQuantitiesIn(text), want) << text;
  for (const bool whole : {false, true}) {
    EXPECT_EQ(WholeQuantitiesIn(json{{"whole_quantities", whole}}.dump()), whole);
  }
}

TEST_F(SyncRecordsTest, AnEarlierHubsQuantityKindsAreNotTakenAsKnown) {
  journal_->Write([&] {
    Journal::Statement put(*journal_,
                           "INSERT INTO applied(register, plu, field, value, job)"
                           " VALUES ('till', 1, 'whole_quantities', 'true', 'j-0')");
    put.Step();
  });
  EXPECT_TRUE(AppliedWholeQuantities(*journal_, "till").empty());
}

TEST_F(SyncRecordsTest, ASnapshotKeepsWhatItsReadOutCannotHold) {
  const Job::Time now = std::chrono::system_clock::now();
  const std::string kept = R"({"barcodes":[{"barcodes":["333"],"plu":3}]})";
  const std::string with = TakeSnapshot(*journal_, "till", "goods", "j-1", "a", now, kept);
  const std::string without = TakeSnapshot(*journal_, "till", "goods", "j-2", "b", now);
  EXPECT_EQ(FindSnapshot(*journal_, "till", with)->kept, kept);
  EXPECT_EQ(FindSnapshot(*journal_, "till", without)->kept, "");
}

}  // namespace
}  // namespace varkel::hub
