#include "store/DesiredRecords.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class DesiredRecordsTest : public ::testing::Test {
 protected:
  DesiredRecordsTest() : dir_(fs::temp_directory_path() / ("hub-desired-records-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
  }
  ~DesiredRecordsTest() override {
    journal_.reset();
    fs::remove_all(dir_);
  }
  void Reopen() {
    journal_.reset();
    journal_ = std::make_unique<Journal>(dir_);
  }
  void Save(const DesiredRecord& r) {
    journal_->Write([&] { SaveDesired(*journal_, r); });
  }
  std::optional<DesiredRecord> Find(const std::string& id, const std::string& kind) {
    std::optional<DesiredRecord> found;
    journal_->Read([&] { found = FindDesired(*journal_, id, kind); });
    return found;
  }

  fs::path dir_;
  std::unique_ptr<Journal> journal_;
};

Job::Time At(long long ms) { return Job::Time{std::chrono::milliseconds(ms)}; }

// Every field set, none at its default, so that a column read into the
// wrong field shows.
DesiredRecord Full() {
  DesiredRecord r;
  r.register_id = "till-1";
  r.kind = "goods";
  r.version = 3;
  r.body = {{"goods", json::array({{{"plu", 1}, {"name", "Chleb żytni"}, {"price", "4.20"}}})},
            {"delete_missing", true}};
  r.enforce = true;
  r.state = DesiredStateName::kFailed;
  r.reason = "refused";
  r.since = At(1'700'000'000'100);
  r.attempts = 4;
  r.next_attempt = At(1'700'000'000'200);
  r.last_verified = At(1'700'000'000'300);
  r.pending = PendingCounts{1, 2, 3};
  r.job = "abc-000007";
  r.role = DesiredJobRole::kScan;
  r.marked = At(1'700'000'000'400);
  r.failure = {{"kind", "refused"}, {"errors", json::array({{{"code", 41}}})}};
  r.difference = {{"counts", {{"add", 1}}}};
  r.set_by = "erp";
  r.set_at = At(1'700'000'000'500);
  r.scanned = At(1'700'000'000'600);
  return r;
}

void ExpectSame(const DesiredRecord& a, const DesiredRecord& b) {
  EXPECT_EQ(a.ToJson(), b.ToJson());
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.role, b.role);
  EXPECT_EQ(a.marked, b.marked);
  EXPECT_EQ(a.scanned, b.scanned);
  EXPECT_EQ(a.failure, b.failure);
  EXPECT_EQ(a.difference, b.difference);
  EXPECT_EQ(a.next_attempt, b.next_attempt);
  EXPECT_EQ(a.last_verified, b.last_verified);
}

TEST_F(DesiredRecordsTest, ARecordComesBackWholeInTheNextLife) {
  const DesiredRecord full = Full();
  Save(full);
  Reopen();
  const auto found = Find("till-1", "goods");
  ASSERT_TRUE(found);
  ExpectSame(*found, full);
  EXPECT_FALSE(Find("till-1", "barcodes"));
  EXPECT_FALSE(Find("till-2", "goods"));
}

TEST_F(DesiredRecordsTest, ASaveReplacesTheRecordAndAbsentTimesStayAbsent) {
  Save(Full());
  DesiredRecord next = Full();
  next.version = 4;
  next.state = DesiredStateName::kPending;
  next.reason = "new";
  next.next_attempt.reset();
  next.last_verified.reset();
  next.failure = nullptr;
  next.job.clear();
  next.role = DesiredJobRole::kNone;
  next.pending.reset();
  Save(next);
  const auto found = Find("till-1", "goods");
  ASSERT_TRUE(found);
  ExpectSame(*found, next);
  const json j = found->ToJson();
  EXPECT_TRUE(j["next_attempt"].is_null());
  EXPECT_TRUE(j["last_verified"].is_null());
  EXPECT_TRUE(j["job"].is_null());
  EXPECT_FALSE(found->pending) << "counts no one knows came back as zeros";
  EXPECT_TRUE(j["pending"].is_null());
  EXPECT_FALSE(j.contains("failure"));
  std::vector<DesiredRecord> all;
  journal_->Read([&] { all = AllDesired(*journal_); });
  EXPECT_EQ(all.size(), 1u);
}

TEST_F(DesiredRecordsTest, TheResourceShowsOnlyWhatItsStateHas) {
  DesiredRecord r = Full();
  json j = r.ToJson();
  EXPECT_EQ(j["state"], "failed");
  EXPECT_EQ(j["failure"]["kind"], "refused");
  EXPECT_FALSE(j.contains("difference"));
  EXPECT_EQ(j["drift"], "enforce");
  EXPECT_EQ(j["pending"], json({{"add", 1}, {"change", 2}, {"delete", 3}}));
  r.state = DesiredStateName::kDrifted;
  j = r.ToJson();
  EXPECT_FALSE(j.contains("failure"));
  EXPECT_EQ(j["difference"]["counts"]["add"], 1);
  r.set_by.clear();
  r.reason.clear();
  EXPECT_TRUE(r.ToJson()["set_by"].is_null());
  EXPECT_TRUE(r.ToJson()["reason"].is_null());
}

TEST_F(DesiredRecordsTest, ForgettingOneKindLeavesTheOthers) {
  DesiredRecord goods = Full();
  DesiredRecord barcodes = Full();
  barcodes.kind = "barcodes";
  DesiredRecord other = Full();
  other.register_id = "till-0";
  Save(goods);
  Save(barcodes);
  Save(other);
  bool forgot = false;
  bool again = true;
  journal_->Write([&] {
    forgot = ForgetDesired(*journal_, "till-1", "goods");
    again = ForgetDesired(*journal_, "till-1", "goods");
  });
  EXPECT_TRUE(forgot);
  EXPECT_FALSE(again);
  std::vector<DesiredRecord> all;
  journal_->Read([&] { all = AllDesired(*journal_); });
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].register_id, "till-0");
  EXPECT_EQ(all[1].kind, "barcodes");
}

}  // namespace
}  // namespace varkel::hub
