#include "sync/Sync.h"

#include "sync/KnownApply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

#include "store/AuditTrail.h"
#include "store/Journal.h"
#include "store/SyncRecords.h"
#include "format/ExchangeLine.h"
#include "sync/SyncFixture.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

ToolOutcome RefusedUpload() {
  ToolOutcome outcome = Ended();
  outcome.error_file = {RunFile::State::kPresent,
                        "2026.12.14 10:05 B\x88\xA5"
                        "d nr: #1050\r\nFunkcja: POSS_PLUIns [L_2]\r\n",
                        ""};
  return outcome;
}

class SyncTest : public ::testing::Test {
 protected:
  SyncTest() : dir_(fs::temp_directory_path() / ("hub-sync-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
  }
  ~SyncTest() override {
    journal_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::unique_ptr<Journal> journal_;
};

TEST_F(SyncTest, ApplyWritesOnlyTheDifferingLinesThenVerifies) {
  const std::string before = Goods({{1, "1.00"}, {2, "2.00"}, {3, "3.00"}});
  ScriptedContext context(*journal_, Desired({{1, "1.0"}, {2, "2.50"}, {4, "4.00"}}, true));
  context.outcomes = {PriceList(before), Ended(), PriceList(Goods({{1, "1.00"}, {2, "2.50"}, {4, "4.00"}}))};
  const ProcedureOutcome outcome = GoodsSyncApply(context);
  EXPECT_FALSE(outcome.failure) << outcome.message;
  ASSERT_EQ(context.requests.size(), 3u);
  EXPECT_EQ(context.requests[0].arguments, (std::vector<std::string>{"3", kExchangeFile}));
  EXPECT_EQ(context.requests[1].arguments, (std::vector<std::string>{"1", kExchangeFile}));
  EXPECT_EQ(context.requests[1].input,
            JoinFields({"2", "Item 2", "", "2.50", "", "", "", "", "1", "2", "", ""}) + "\r\n" +
                JoinFields({"4", "Item 4", "", "4.00", "", "", "", "", "1", "2", "", ""}) + "\r\n" +
                JoinFields({"3", "", "", "", "", "", "", "", "", "", "", "K"}) + "\r\n");
  EXPECT_EQ(outcome.result["lines_written"], 3);
  EXPECT_EQ(outcome.result["verified"], true);
  EXPECT_EQ(outcome.result["mismatch"], json::array());
  EXPECT_EQ(outcome.result["difference"]["counts"],
            json({{"add", 1}, {"change", 1}, {"delete", 1}, {"kept", 0}, {"equal", 1}}));

  const auto snapshot = FindSnapshot(*journal_, "till", outcome.result["snapshot"]);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->content, before);
  EXPECT_EQ(snapshot->job, context.Current().id);
  const auto desired = DesiredState(*journal_, "till", "goods");
  ASSERT_TRUE(desired);
  EXPECT_EQ((*desired)["goods"].size(), 3u);
  json audit = json::array();
  for (const AuditRow& row : FindAudit(*journal_, {})) {
    audit.push_back({row.plu, row.field, row.old_value.value_or("-"), row.new_value.has_value(), row.caller});
  }
  EXPECT_EQ(audit, json::parse(R"([[4, "item", "-", true, "erp"], [2, "price", "2.00", true, "erp"],
      [3, "item", "{\"barcode\":\"\",\"fixed_price\":false,\"group\":1,\"name\":\"Item 3\",\"packaging\":0,\"plu\":3,\"price\":\"3.00\",\"vat\":2}", false, "erp"]])"));
}

TEST_F(SyncTest, NothingDifferingWritesNothing) {
  ScriptedContext context(*journal_, Desired({{1, "1.00"}}));
  context.outcomes = {PriceList(Goods({{1, "1.00"}, {2, "2.00"}}))};
  const ProcedureOutcome outcome = GoodsSyncApply(context);
  EXPECT_FALSE(outcome.failure) << outcome.message;
  EXPECT_EQ(context.requests.size(), 1u);
  EXPECT_EQ(outcome.result["lines_written"], 0);
  EXPECT_EQ(outcome.result["verified"], true);
  EXPECT_EQ(outcome.result["difference"]["kept"].size(), 1u);
  EXPECT_TRUE(DesiredState(*journal_, "till", "goods")) << "drift is told against this state from now on";
}

TEST_F(SyncTest, AFailedUploadFailsWithItsKindAndKeepsTheSnapshot) {
  ScriptedContext context(*journal_, Desired({{1, "9.99"}}));
  context.outcomes = {PriceList(Goods({{1, "1.00"}})), RefusedUpload()};
  const ProcedureOutcome outcome = GoodsSyncApply(context);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, FailureKind::kRefused);
  EXPECT_FALSE(outcome.errors.empty());
  EXPECT_EQ(outcome.result["verified"], false);
  EXPECT_TRUE(FindSnapshot(*journal_, "till", outcome.result["snapshot"]));
  EXPECT_TRUE(FindAudit(*journal_, {}).empty()) << "nothing recorded as changed";
  EXPECT_FALSE(DesiredState(*journal_, "till", "goods"));
}

TEST_F(SyncTest, ASecondReadThatDiffersIsAVerifyMismatch) {
  ScriptedContext context(*journal_, Desired({{1, "9.99"}, {2, "2.00"}}));
  context.outcomes = {PriceList(Goods({{1, "1.00"}})), Ended(), PriceList(Goods({{1, "1.00"}, {2, "2.00"}}))};
  const ProcedureOutcome outcome = GoodsSyncApply(context);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, FailureKind::kVerifyMismatch);
  EXPECT_EQ(outcome.result["verified"], false);
  EXPECT_EQ(outcome.result["mismatch"],
            json::parse(R"([{"plu": 1, "fields": [{"field": "price", "old": "1.00", "new": "9.99"}]}])"));
  EXPECT_TRUE(outcome.result.contains("snapshot"));
}

TEST_F(SyncTest, AFailedReadFailsBeforeAnythingIsWritten) {
  ScriptedContext context(*journal_, Desired({{1, "9.99"}}));
  ToolOutcome crashed;
  crashed.end = ToolOutcome::End::kSignalled;
  crashed.signal = 11;
  context.outcomes = {crashed};
  const ProcedureOutcome outcome = GoodsSyncApply(context);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, FailureKind::kToolFailed);
  EXPECT_EQ(context.requests.size(), 1u);
  EXPECT_TRUE(Snapshots(*journal_, "till").empty());
}

TEST_F(SyncTest, PreviewReadsOnly) {
  ScriptedContext preview(*journal_, Desired({{1, "9.99"}}));
  preview.outcomes = {PriceList(Goods({{1, "1.00"}}))};
  const ProcedureOutcome outcome = GoodsSyncPreview(preview);
  EXPECT_FALSE(outcome.failure);
  EXPECT_EQ(preview.requests.size(), 1u);
  EXPECT_EQ(outcome.result["mode"], "preview");
  EXPECT_EQ(outcome.result["difference"]["change"][0]["plu"], 1);
  EXPECT_FALSE(outcome.result.contains("snapshot"));
  EXPECT_TRUE(Snapshots(*journal_, "till").empty());
}

TEST_F(SyncTest, DriftComparesWithTheStateAppliedLast) {
  ScriptedContext none(*journal_, "");
  none.outcomes = {};
  ProcedureOutcome outcome = GoodsDrift(none);
  ASSERT_TRUE(outcome.failure);
  EXPECT_TRUE(none.requests.empty());

  ScriptedContext apply(*journal_, Desired({{1, "1.00"}}, true));
  apply.outcomes = {PriceList(Goods({{1, "1.00"}}))};
  ASSERT_FALSE(GoodsSyncApply(apply).failure);
  ScriptedContext drift(*journal_, "");
  drift.outcomes = {PriceList(Goods({{1, "1.50"}, {7, "7.00"}}))};
  outcome = GoodsDrift(drift);
  EXPECT_FALSE(outcome.failure) << outcome.message;
  EXPECT_EQ(outcome.result["mode"], "drift");
  EXPECT_EQ(outcome.result["difference"]["counts"],
            json({{"add", 0}, {"change", 1}, {"delete", 1}, {"kept", 0}, {"equal", 0}}));
  EXPECT_EQ(drift.requests.size(), 1u);
}

TEST_F(SyncTest, WholeQuantitiesWrittenOnceAreNotWrittenAgain) {
  json desired = json::parse(Desired({{1, "1.00"}}));
  desired["goods"][0]["whole_quantities"] = true;
  // Read, written and read again; then read alone; then, on the state the
  // hub knows, not even read.
  for (const auto& [basis, runs] : {std::pair{"register", 3u}, {"register", 1u}, {"", 0u}}) {
    desired["basis"] = basis;
    if (std::string(basis).empty()) desired.erase("basis");
    ScriptedContext context(*journal_, desired.dump());
    context.outcomes = {PriceList(Goods({{1, "1.00"}})), Ended(), PriceList(Goods({{1, "1.00"}}))};
    const ProcedureOutcome outcome = GoodsSyncApply(context);
    EXPECT_FALSE(outcome.failure) << outcome.message;
    EXPECT_EQ(context.requests.size(), runs);
  }
}

TEST_F(SyncTest, BarcodesApplyAddsAndDeletesThenVerifies) {
  const auto codes = [](const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string file;
    for (const auto& [plu, joined] : lines) file += JoinFields({plu, joined}) + "\r\n";
    return PriceList(file);
  };
  ScriptedContext context(*journal_,
                          R"({"barcodes": [{"plu": 1, "barcodes": ["111", "333"]}], "delete_missing": true})");
  context.outcomes = {codes({{"1", "111;222"}, {"2", "444"}}), Ended(), codes({{"1", "111;333"}})};
  const ProcedureOutcome outcome = BarcodesSyncApply(context);
  EXPECT_FALSE(outcome.failure) << outcome.message;
  ASSERT_EQ(context.requests.size(), 3u);
  EXPECT_EQ(context.requests[0].arguments.at(0), "11");
  EXPECT_EQ(context.requests[1].arguments.at(0), "12");
  EXPECT_EQ(context.requests[1].input, JoinFields({"1", "333", ""}) + "\r\n" + JoinFields({"1", "222", "K"}) + "\r\n" +
                                           JoinFields({"2", "444", "K"}) + "\r\n");
  EXPECT_EQ(outcome.result["verified"], true);
  EXPECT_EQ(FindAudit(*journal_, {}).size(), 3u);
}

}  // namespace
}  // namespace varkel::hub
