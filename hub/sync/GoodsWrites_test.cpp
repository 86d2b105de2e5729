#include "sync/GoodsWrites.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "format/ExchangeLine.h"
#include "store/SyncRecords.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;

std::string Line(const std::string& plu, const std::string& whole, const std::string& kind = "") {
  return JoinFields({plu, "Item", "", "1.00", "", "", "0", whole, "1", "1", "0", kind}) + "\r\n";
}

TEST(GoodsWrites, EachItemEndsWithWhatItsLastLineSets) {
  const GoodsWrites writes =
      ReadGoodsWrites(Line("1", "1") + Line(" 002 ", "") + Line("3", "1") + Line("3", "", "K") + Line("4", "01"));
  EXPECT_TRUE(writes.all_known);
  EXPECT_EQ(writes.whole_quantities, (std::map<long long, bool>{{1, true}, {2, false}, {4, false}}));
  EXPECT_EQ(writes.deleted, (std::vector<long long>{3}));
  EXPECT_EQ(writes.named, (std::vector<long long>{1, 2, 3, 4}));
}

TEST(GoodsWrites, ALineWhoseItemTheHubCannotTellMakesEveryItemUnknown) {
  for (const std::string& bad :
       {Line("$1F", "1"), Line("-1", "1"), Line("65537", "1"), Line("", "1"), std::string("\"7\",\"short\"\r\n")}) {
    EXPECT_FALSE(ReadGoodsWrites(Line("1", "1") + bad).all_known) << bad;
  }
}

class RecordedUploadTest : public ::testing::Test {
 protected:
  RecordedUploadTest() : dir_(fs::temp_directory_path() / ("hub-goods-writes-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
    job_.id = "j-1";
    job_.register_id = "till";
  }
  ~RecordedUploadTest() override {
    journal_.reset();
    fs::remove_all(dir_);
  }
  static ToolOutcome Ran(int exit_code) {
    ToolOutcome outcome;
    outcome.end = ToolOutcome::End::kExited;
    outcome.exit_code = exit_code;
    return outcome;
  }
  void Known(std::map<long long, bool> whole) {
    AppliedChange change;
    change.register_id = "till";
    change.job = "j-0";
    change.whole_quantities = std::move(whole);
    RecordApplied(*journal_, change);
  }

  fs::path dir_;
  std::unique_ptr<Journal> journal_;
  Job job_;
};

// Before the run the items it names are no longer known; after a run that
// ended well they are what its lines set; after any other they stay unknown.
TEST_F(RecordedUploadTest, TheRecordFollowsWhatTheUploadWrote) {
  struct Case {
    std::string file;
    int exit_code;
    std::map<long long, bool> after;
  };
  const Case cases[] = {
      {Line("1", "") + Line("3", "1"), 0, {{1, false}, {2, true}, {3, true}}},
      {Line("1", "") + Line("2", "", "K"), 0, {{1, false}}},
      {Line("1", "") + Line("3", "1"), 1, {{2, true}}},
      {Line("x", "1"), 0, {}},
  };
  for (const Case& c : cases) {
    Known({{1, true}, {2, true}});
    job_.request.input = c.file;
    bool ran = false;
    RecordedGoodsUpload(*journal_, job_, [&] {
      ran = true;
      EXPECT_EQ(AppliedWholeQuantities(*journal_, "till").count(1), 0u) << "forgotten before the run: " << c.file;
      return Ran(c.exit_code);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(AppliedWholeQuantities(*journal_, "till"), c.after) << c.file;
    ForgetWritten(*journal_, "till", {}, true);
  }
}

}  // namespace
}  // namespace varkel::hub
