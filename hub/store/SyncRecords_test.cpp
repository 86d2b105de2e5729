#include "store/SyncRecords.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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

TEST_F(SyncRecordsTest, SnapshotsKeepTheirBytesAndAreForgottenByAge) {
  const Job::Time now = std::chrono::system_clock::now();
  const std::string content("\"1\",\"Mas\x88o\"\r\n\0tail", 18);
  const std::string old_one = TakeSnapshot(*journal_, "till", "goods", "j-1", "old", now - std::chrono::days(10));
  const std::string new_one = TakeSnapshot(*journal_, "till", "barcodes", "j-2", content, now);
  TakeSnapshot(*journal_, "other", "goods", "j-3", "x", now);

  const auto list = Snapshots(*journal_, "till");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, new_one) << "newest first";
  EXPECT_EQ(list[0].content, content);
  EXPECT_EQ(list[0].kind, "barcodes");
  EXPECT_FALSE(FindSnapshot(*journal_, "other", new_one)) << "another register's snapshot is not this one's";

  EXPECT_EQ(PruneSnapshots(*journal_, now - std::chrono::days(7)), 1u);
  EXPECT_FALSE(FindSnapshot(*journal_, "till", old_one));
  EXPECT_TRUE(FindSnapshot(*journal_, "till", new_one));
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
}

}  // namespace
}  // namespace varkel::hub
