#include "store/KnownState.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "model/Commands.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;

std::string Line(int plu, const std::string& price) {
  return "\"" + std::to_string(plu) + "\",\"Item " + std::to_string(plu) + "\",\"\",\"" + price +
         "\",\"\",\"\",\"1\",\"0\",\"1\",\"2\",\"0\"";
}
std::string Codes(int plu, const std::string& codes) { return "\"" + std::to_string(plu) + "\",\"" + codes + "\""; }

class KnownStateTest : public ::testing::Test {
 protected:
  KnownStateTest() : dir_(fs::temp_directory_path() / ("hub-known-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
    journal_->AlsoRecord(&KnownFromJob);
  }
  ~KnownStateTest() override {
    journal_.reset();
    fs::remove_all(dir_);
  }

  // A job of `command` on "till" through its start and its end, as the hub records them.
  Job Through(const Command& command, JobState end, std::optional<std::string> file = std::nullopt) {
    Job job;
    job.register_id = "till";
    job.command = command;
    job.created = now_;
    journal_->Add(job);
    job.state = JobState::kRunning;
    job.started = now_;
    journal_->Started(job);
    job.state = end;
    job.finished = now_;
    job.exchange_file = std::move(file);
    journal_->Finished(job);
    return job;
  }
  std::map<long long, std::string> Lines(const std::string& kind) {
    const auto state = LoadKnown(*journal_, "till", kind);
    return state ? state->lines : std::map<long long, std::string>{{-1, "none"}};
  }

  Job::Time now_ = Job::Time{std::chrono::milliseconds(1'800'000'000'000)};
  fs::path dir_;
  std::unique_ptr<Journal> journal_;
};

TEST_F(KnownStateTest, WhatMakesItKnownAndWhatMakesItStale) {
  const std::map<long long, std::string> none{{-1, "none"}};
  const std::map<long long, std::string> two{{1, Line(1, "1.00")}, {2, Line(2, "2.00")}};
  const std::string two_file = Line(2, "2.00") + "\r\n" + Line(1, "1.00") + "\r\n";
  struct Case {
    const char* what;
    const Command* command;
    JobState end;
    std::optional<std::string> file;
    std::map<long long, std::string> goods;  // afterwards
  };
  const Case cases[] = {
      {"a failed price list knows nothing", &kPriceList, JobState::kFailed, two_file, none},
      {"a price list knows what it read", &kPriceList, JobState::kSucceeded, two_file, two},
      {"another read-out changes nothing", &kSales, JobState::kSucceeded, std::nullopt, two},
      {"a packaging upload leaves the goods alone", &kPackagingUpload, JobState::kSucceeded, std::nullopt, two},
      {"a goods upload makes it stale", &kGoodsUpload, JobState::kSucceeded, std::nullopt, none},
      {"a price list of nothing knows an empty register", &kPriceList, JobState::kSucceeded, std::nullopt, {}},
      {"a read-out again", &kPriceList, JobState::kSucceeded, two_file, two},
      {"a failed barcode upload makes it stale too", &kBarcodesUpload, JobState::kFailed, std::nullopt, none},
      {"again", &kPriceList, JobState::kSucceeded, two_file, two},
      {"a barcode delete makes the goods stale", &kBarcodesDeleteAll, JobState::kSucceeded, std::nullopt, none},
      {"and a read-out again", &kPriceList, JobState::kSucceeded, two_file, two},
      {"a read-out whose lines are not a price list's makes it stale", &kPriceList, JobState::kSucceeded,
       "\"1\",\"two fields\"\r\n", none},
  };
  for (const Case& c : cases) {
    Through(*c.command, c.end, c.file);
    EXPECT_EQ(Lines("goods"), c.goods) << c.what;
  }
  EXPECT_EQ(Lines("barcodes"), none) << "never read";
  Through(kBarcodesRead, JobState::kSucceeded, Codes(1, "111;222") + "\r\n" + Codes(2, "") + "\r\n");
  EXPECT_EQ(Lines("barcodes"), (std::map<long long, std::string>{{1, Codes(1, "111;222")}, {2, Codes(2, "")}}));
  EXPECT_EQ(KnownSince(*journal_, "till", "barcodes"), now_);
  EXPECT_FALSE(KnownSince(*journal_, "till", "goods"));
  EXPECT_FALSE(KnownSince(*journal_, "other", "barcodes"));
}

TEST_F(KnownStateTest, AStartedUploadIsStaleEvenWhenItsEndIsNeverRecorded) {
  Through(kPriceList, JobState::kSucceeded, Line(1, "1.00") + "\r\n");
  Job job;
  job.register_id = "till";
  job.command = kGoodsUpload;
  journal_->Add(job);
  job.state = JobState::kRunning;
  journal_->Started(job);
  EXPECT_FALSE(LoadKnown(*journal_, "till", "goods")) << "the upload may be under way";
}

TEST_F(KnownStateTest, ItemsReadByNumberReplaceTheirLinesAndMayMakeTheStateUsableAgain) {
  Through(kPriceList, JobState::kSucceeded, Line(1, "1.00") + "\r\n" + Line(2, "2.00") + "\r\n");
  const Job::Time later = now_ + std::chrono::minutes(5);
  journal_->Write([&] {
    // 1 changed, 2 is gone, 3 appeared, 4 asked and not held.
    KnowItems(*journal_, "till", "goods", "j-9", {1, 2, 3, 4}, Line(3, "3.00") + "\r\n" + Line(1, "1.50") + "\r\n",
              later, false);
  });
  const std::map<long long, std::string> after{{1, Line(1, "1.50")}, {3, Line(3, "3.00")}};
  EXPECT_EQ(Lines("goods"), after);
  EXPECT_EQ(KnownSince(*journal_, "till", "goods"), now_) << "the whole read is what says nothing else is held";

  journal_->Write([&] { MakeStale(*journal_, "till"); });
  EXPECT_FALSE(LoadKnown(*journal_, "till", "goods"));
  journal_->Write([&] { KnowItems(*journal_, "till", "goods", "j-10", {3}, "", later, false); });
  EXPECT_FALSE(LoadKnown(*journal_, "till", "goods")) << "read, but not every write since";
  journal_->Write([&] { KnowItems(*journal_, "till", "goods", "j-10", {1}, "", later, true); });
  EXPECT_EQ(Lines("goods"), (std::map<long long, std::string>{}));
  EXPECT_EQ(FileOf({{2, "b"}, {1, "a"}}), "a\r\nb\r\n");
}

TEST_F(KnownStateTest, TheStateOutlivesTheJournalsLifeAndAFailedWriteTakesNoneOfIt) {
  Through(kPriceList, JobState::kSucceeded, Line(7, "7.00") + "\r\n");
  journal_.reset();
  journal_ = std::make_unique<Journal>(dir_);
  journal_->AlsoRecord(&KnownFromJob);
  EXPECT_EQ(Lines("goods"), (std::map<long long, std::string>{{7, Line(7, "7.00")}}));
  EXPECT_THROW(journal_->Write([&] {
    KnowWhole(*journal_, "till", "goods", "j", "", now_);
    throw std::runtime_error("the rest of the transaction failed");
  }),
               std::runtime_error);
  EXPECT_EQ(Lines("goods"), (std::map<long long, std::string>{{7, Line(7, "7.00")}}));
}

}  // namespace
}  // namespace varkel::hub
