#include "store/AuditTrail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;

class AuditTrailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hub-audit-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
  }
  void TearDown() override {
    journal_.reset();
    fs::remove_all(dir_);
  }
  static Job::Time At(long long seconds) { return Job::Time{std::chrono::seconds(seconds)}; }
  static AuditRow Row(long long seconds, const std::string& register_id, long long plu) {
    AuditRow row;
    row.time = At(seconds);
    row.register_id = register_id;
    row.plu = plu;
    row.field = "price";
    row.old_value = "4.20";
    row.new_value = "4.50";
    row.job = "j-" + std::to_string(seconds);
    row.caller = "erp";
    return row;
  }
  std::vector<long long> Times(const AuditQuery& query) {
    std::vector<long long> times;
    for (const AuditRow& row : FindAudit(*journal_, query)) {
      times.push_back(std::chrono::duration_cast<std::chrono::seconds>(row.time.time_since_epoch()).count());
    }
    return times;
  }

  fs::path dir_;
  std::unique_ptr<Journal> journal_;
};

TEST_F(AuditTrailTest, RowsAreFoundByRegisterItemAndTimeOldestFirst) {
  journal_->Write([&] {
    AppendAudit(*journal_, {Row(10, "till-1", 5), Row(20, "till-2", 5), Row(30, "till-1", 6), Row(40, "till-1", 5)});
  });
  struct Case {
    AuditQuery query;
    std::vector<long long> times;
  };
  const Case cases[] = {
      {{}, {10, 20, 30, 40}},
      {{"till-1", std::nullopt, {}, 1000}, {10, 30, 40}},
      {{"till-1", 5, {}, 1000}, {10, 40}},
      {{"", 5, At(20), 1000}, {20, 40}},
      {{"", std::nullopt, {}, 2}, {10, 20}},
      {{"till-3", std::nullopt, {}, 1000}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Times(c.query), c.times);
}

TEST_F(AuditTrailTest, AnAddedOrDeletedItemHasNoOldOrNoNewValueAndSurvivesANewLife) {
  AuditRow added = Row(10, "till-1", 7);
  added.field = "item";
  added.old_value.reset();
  AuditRow deleted = Row(11, "till-1", 8);
  deleted.field = "item";
  deleted.new_value.reset();
  deleted.rollout = "r-1";
  journal_->Write([&] { AppendAudit(*journal_, {added, deleted}); });
  journal_.reset();
  journal_ = std::make_unique<Journal>(dir_);
  const auto rows = FindAudit(*journal_, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ToJson()["old"], nullptr);
  EXPECT_EQ(rows[0].ToJson()["new"], "4.50");
  EXPECT_EQ(rows[0].ToJson()["rollout"], nullptr);
  EXPECT_EQ(rows[1].ToJson()["new"], nullptr);
  EXPECT_EQ(rows[1].ToJson()["rollout"], "r-1");
  EXPECT_EQ(rows[1].ToJson()["caller"], "erp");
}

// A hub without tokens has no caller's name: null, as on its jobs, not "".
TEST_F(AuditTrailTest, ARowAskedWithoutATokenHasANullCaller) {
  AuditRow row = Row(10, "till-1", 5);
  row.caller.clear();
  journal_->Write([&] { AppendAudit(*journal_, {row}); });
  const auto rows = FindAudit(*journal_, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ToJson()["caller"], nullptr);
}

// Rows written in a transaction that then fails are not kept: an audit never
// names a change whose record did not go in.
TEST_F(AuditTrailTest, RowsOfAFailedWriteAreNotKept) {
  EXPECT_THROW(journal_->Write([&] {
    AppendAudit(*journal_, {Row(10, "till-1", 5)});
    throw JournalError("the change's record failed");
  }),
               JournalError);
  EXPECT_TRUE(FindAudit(*journal_, {}).empty());
}

// The newest rows are kept, the oldest forgotten first, however they came
// (one write of many rows or many writes); the bound holds across lives.
TEST_F(AuditTrailTest, TheOldestRowsGoPastTheBound) {
  std::vector<AuditRow> many;
  for (int i = 1; i <= 7; ++i) many.push_back(Row(i, "till-1", i));
  journal_->Write([&] {
    AppendAudit(*journal_, many);
    EXPECT_EQ(PruneAudit(*journal_, 10), 0u);
  });
  for (int i = 8; i <= 12; ++i) {
    journal_->Write([&] {
      AppendAudit(*journal_, {Row(i, "till-2", i)});
      PruneAudit(*journal_, 10);
    });
  }
  EXPECT_EQ(Times({}), (std::vector<long long>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  journal_.reset();
  journal_ = std::make_unique<Journal>(dir_);
  journal_->Write([&] {
    AppendAudit(*journal_, {Row(13, "till-1", 1)});
    EXPECT_EQ(PruneAudit(*journal_, 4), 7u);
  });
  EXPECT_EQ(Times({}), (std::vector<long long>{10, 11, 12, 13}));
}

}  // namespace
}  // namespace varkel::hub
