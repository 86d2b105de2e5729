#include "sync/Sync.h"

#include "sync/KnownApply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

#include "store/AuditTrail.h"
#include "store/Journal.h"
#include "store/SyncRecords.h"
#include "sync/SyncInput.h"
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
  // The barcodes of the item to be deleted are read before the write.
  context.outcomes = {PriceList(before),
                      PriceList(JoinFields({"2", "222"}) + "\r\n" + JoinFields({"3", "333"}) + "\r\n"), Ended(),
                      PriceList(Goods({{1, "1.00"}, {2, "2.50"}, {4, "4.00"}}))};
  const ProcedureOutcome outcome = GoodsSyncApply(context);
  EXPECT_FALSE(outcome.failure) << outcome.message;
  ASSERT_EQ(context.requests.size(), 4u);
  EXPECT_EQ(context.requests[0].arguments, (std::vector<std::string>{"3", kExchangeFile}));
  // By number: only the item to be deleted.
  EXPECT_TRUE(context.requests[1].reader);
  EXPECT_EQ(context.requests[1].arguments, (std::vector<std::string>{"barcodes", kListFile, kExchangeFile}));
  EXPECT_EQ(context.requests[1].list, "3\r\n");
  EXPECT_EQ(context.requests[2].arguments, (std::vector<std::string>{"1", kExchangeFile}));
  // A changed item's line carries what the register holds in the fields
  // the desired item leaves out; the delete line goes first.
  EXPECT_EQ(context.requests[2].input,
            JoinFields({"3", "", "", "", "", "", "", "", "", "", "", "K"}) + "\r\n" +
                JoinFields({"2", "Item 2", "", "2.50", "", "", "0", "", "1", "2", "0", ""}) + "\r\n" +
                JoinFields({"4", "Item 4", "", "4.00", "", "", "", "", "1", "2", "", ""}) + "\r\n");
  EXPECT_EQ(outcome.result["lines_written"], 3);
  EXPECT_EQ(outcome.result["verified"], true);
  EXPECT_EQ(outcome.result["mismatch"], json::array());
  EXPECT_EQ(outcome.result["difference"]["counts"],
            json({{"add", 1}, {"change", 1}, {"delete", 1}, {"kept", 0}, {"equal", 1}}));
  EXPECT_EQ(outcome.result["difference"]["change"][0]["fields"], json::parse(R"([
      {"field": "price", "old": "2.00", "new": "2.50"},
      {"field": "whole_quantities", "old": null, "new": false, "read_back": false}])"))
      << "what the line sets where nothing is known";
  EXPECT_EQ(outcome.result["difference"]["warnings"].size(), 1u);

  const auto snapshot = FindSnapshot(*journal_, "till", outcome.result["snapshot"]);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->content, before);
  EXPECT_EQ(snapshot->job, context.Current().id);
  EXPECT_EQ(json::parse(snapshot->kept), json::parse(R"({"barcodes": [{"plu": 3, "barcodes": ["333"]}]})"))
      << "only the deleted item's";
  const auto desired = DesiredState(*journal_, "till", "goods");
  ASSERT_TRUE(desired);
  EXPECT_EQ((*desired)["goods"].size(), 3u);
  EXPECT_EQ(AppliedWholeQuantities(*journal_, "till"), (std::map<long long, bool>{{2, false}, {4, false}}));
  json audit = json::array();
  for (const AuditRow& row : FindAudit(*journal_, {})) {
    audit.push_back({row.plu, row.field, row.old_value.value_or("-"), row.new_value.has_value(), row.caller});
  }
  EXPECT_EQ(audit, json::parse(R"([[4, "item", "-", true, "erp"], [2, "price", "2.00", true, "erp"],
      [2, "whole_quantities", "-", true, "erp"],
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
    EXPECT_EQ(context.requests.size(), runs) << outcome.result.dump();
  }
}

// A write that did not end well may have changed what it named: the record
// of those items is no longer taken as known, and the next sync writes
// them again rather than trust it.
TEST_F(SyncTest, AFailedWriteLeavesTheQuantityKindsItNamedUnknown) {
  json desired = json::parse(Desired({{1, "1.00"}, {2, "2.00"}}));
  desired["goods"][0]["whole_quantities"] = true;
  desired["goods"][1]["whole_quantities"] = true;
  ScriptedContext first(*journal_, desired.dump());
  first.outcomes = {PriceList(Goods({{1, "1.00"}, {2, "2.00"}})), Ended(),
                    PriceList(Goods({{1, "1.00"}, {2, "2.00"}}))};
  ASSERT_FALSE(GoodsSyncApply(first).failure);
  ASSERT_EQ(AppliedWholeQuantities(*journal_, "till"), (std::map<long long, bool>{{1, true}, {2, true}}));

  desired["goods"][0]["whole_quantities"] = false;
  ScriptedContext refused(*journal_, desired.dump());
  refused.outcomes = {PriceList(Goods({{1, "1.00"}, {2, "2.00"}})), RefusedUpload()};
  ASSERT_TRUE(GoodsSyncApply(refused).failure);
  EXPECT_EQ(AppliedWholeQuantities(*journal_, "till"), (std::map<long long, bool>{{2, true}}))
      << "item 1 may hold either kind now; item 2 was not written";
}

// A restore puts back what its snapshot kept beside the price list: the
// barcodes of the items the snapshot's write deleted, read again after; and
// says what no snapshot holds.
TEST_F(SyncTest, ARestoreBringsBackTheBarcodesOfTheItemsItsSnapshotsWriteDeleted) {
  const json kept = json::parse(R"({"barcodes": [{"plu": 3, "barcodes": ["333", "334"]}],
      "whole_quantities": [{"plu": 1, "whole_quantities": true}]})");
  json items = json::array({{{"plu", 1}, {"name", "Item 1"}, {"price", "1.00"}, {"group", 1}, {"vat", 2}},
                            {{"plu", 3}, {"name", "Item 3"}, {"price", "3.00"}, {"group", 1}, {"vat", 2}}});
  const json desired = RestoreDesired(SyncKind::kGoods, items, "snap-x", kept.dump());
  EXPECT_EQ(desired["goods"][0]["whole_quantities"], true) << "the quantity kind the snapshot knew";
  EXPECT_FALSE(desired["goods"][1].contains("whole_quantities"));
  // The price list, the goods upload, the price list again; then the
  // barcodes: read, uploaded, read again (giving `read_back`).
  std::vector<ToolRequest> requests;
  const auto restore = [&](const std::string& read_back) {
    // On the whole read-outs whichever state the first restore left known.
    json input = desired;
    input["basis"] = "register";
    ScriptedContext context(*journal_, input.dump());
    context.outcomes = {PriceList(Goods({{1, "1.00"}})),
                        Ended(),
                        PriceList(Goods({{1, "1.00"}, {3, "3.00"}})),
                        Ended(),
                        Ended(),
                        PriceList(JoinFields({"3", read_back}) + "\r\n")};
    ProcedureOutcome outcome = GoodsSyncApply(context);
    requests = context.requests;
    return outcome;
  };
  const ProcedureOutcome outcome = restore("333;334");
  EXPECT_FALSE(outcome.failure) << outcome.message;
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[3].arguments.at(0), "11");
  EXPECT_EQ(requests[4].arguments.at(0), "12");
  EXPECT_EQ(requests[4].input, JoinFields({"3", "333;334", ""}) + "\r\n");
  EXPECT_EQ(outcome.result["verified"], true);
  EXPECT_EQ(outcome.result["barcodes_restored"]["verified"], true);
  EXPECT_EQ(outcome.result["barcodes_restored"]["lines_written"], 1);
  EXPECT_EQ(outcome.result["not_restored"], json::parse(R"({"fields": ["discount", "discount_flag", "min_quantity",
      "notebook_flag", "unit"], "whole_quantities": [3]})"));
  EXPECT_EQ(FindAudit(*journal_, {}).size(), 4u) << "item 1's quantity kind, item 3, its two barcodes";

  // Barcodes the register did not keep: not verified.
  const ProcedureOutcome failed = restore("333");
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(*failed.failure, FailureKind::kVerifyMismatch);
  EXPECT_EQ(failed.result["verified"], false);
  EXPECT_EQ(failed.result["barcodes_restored"]["mismatch"], json::parse(R"([{"plu": 3, "missing": ["334"]}])"));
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
  EXPECT_EQ(context.requests[1].input, JoinFields({"1", "222", "K"}) + "\r\n" + JoinFields({"2", "444", "K"}) + "\r\n" +
                                           JoinFields({"1", "333", ""}) + "\r\n")
      << "the delete lines first";
  EXPECT_EQ(outcome.result["verified"], true);
  EXPECT_EQ(FindAudit(*journal_, {}).size(), 3u);
}

// A write cut short (here its run failing after the register took some of
// its lines) records no rows itself; the next apply of that kind reads what
// it left and records, as that job's, the rows of what it did write: once,
// and never a row of what it did not, nor of what a later write may have done.
TEST_F(SyncTest, AWriteCutShortIsAuditedAsItsOwnByTheNextApply) {
  const auto codes = [](const std::vector<std::pair<int, std::string>>& lines) {
    std::string file;
    for (const auto& [plu, joined] : lines) file += JoinFields({std::to_string(plu), joined}) + "\r\n";
    return PriceList(file);
  };
  struct Case {
    const char* name;
    const char* operation;
    std::string desired;
    ToolOutcome before, cut_short, after;  // read by the first apply; by the next; the next's read back
    const char* between;                   // a job that may have written in between, if any
    json rows;                             // [plu, field, old, new, whose] of the trail; whose: 0 the first apply
  };
  const std::vector<Case> cases = {
      {"goods: item 1 written, 2 not", "goods-sync-apply", Desired({{1, "1.50"}, {2, "2.50"}}),
       PriceList(Goods({{1, "1.00"}, {2, "2.00"}})), PriceList(Goods({{1, "1.50"}, {2, "2.00"}})),
       PriceList(Goods({{1, "1.50"}, {2, "2.50"}})), nullptr, json::parse(R"([
           [1, "price", "1.00", "1.50", 0], [1, "whole_quantities", null, "false", 0],
           [2, "price", "2.00", "2.50", 1], [2, "whole_quantities", null, "false", 1]])")},
      {"goods: a plain upload in between", "goods-sync-apply", Desired({{1, "1.50"}, {2, "2.50"}}),
       PriceList(Goods({{1, "1.00"}, {2, "2.00"}})), PriceList(Goods({{1, "1.50"}, {2, "2.00"}})),
       PriceList(Goods({{1, "1.50"}, {2, "2.50"}})), "goods-upload", json::parse(R"([
           [2, "price", "2.00", "2.50", 1], [2, "whole_quantities", null, "false", 1]])")},
      {"barcodes: one added, one deleted, one not", "barcodes-sync-apply",
       R"({"barcodes": [{"plu": 1, "barcodes": ["111", "333"]}, {"plu": 2, "barcodes": ["555"]}],
           "delete_missing": true})",
       codes({{1, "111;222"}, {2, "444"}}), codes({{1, "111;333"}, {2, "444"}}), codes({{1, "111;333"}, {2, "555"}}),
       nullptr, json::parse(R"([
           [1, "barcode", null, "333", 0], [1, "barcode", "222", null, 0],
           [2, "barcode", null, "555", 1], [2, "barcode", "444", null, 1]])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.reset();
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
    const bool goods = std::string(c.operation) == "goods-sync-apply";
    const auto apply = [&](ScriptedContext& context) {
      return goods ? GoodsSyncApply(context) : BarcodesSyncApply(context);
    };
    ScriptedContext first(*journal_, c.desired);
    first.Journaled(c.operation);
    first.outcomes = {c.before, RefusedUpload()};
    ASSERT_TRUE(apply(first).failure);
    ASSERT_TRUE(FindAudit(*journal_, {}).empty());
    if (c.between != nullptr) {
      ScriptedContext upload(*journal_, "");
      upload.Journaled(c.between);
    }
    ScriptedContext next(*journal_, c.desired);
    next.Journaled(c.operation);
    next.outcomes = {c.cut_short, Ended(), c.after};
    const ProcedureOutcome outcome = apply(next);
    EXPECT_FALSE(outcome.failure) << outcome.message;
    const auto trail = [&] {
      json rows = json::array();
      for (const AuditRow& row : FindAudit(*journal_, {})) {
        EXPECT_EQ(row.caller, "erp");
        rows.push_back({row.plu, row.field, row.old_value ? json(*row.old_value) : json(),
                        row.new_value ? json(*row.new_value) : json(),
                        row.job == first.Current().id  ? 0
                        : row.job == next.Current().id ? 1
                                                       : -1});
      }
      return rows;
    };
    EXPECT_EQ(trail(), c.rows);
    // A third apply finds nothing left to settle.
    ScriptedContext third(*journal_, c.desired);
    third.Journaled(c.operation);
    third.outcomes = {c.after};
    EXPECT_FALSE(apply(third).failure);
    EXPECT_EQ(trail(), c.rows) << "recorded once";
  }
}

// A goods restore's barcodes go up in a write of their own: cut short, its
// rows are the next barcodes apply's to settle, as the restore's.
TEST_F(SyncTest, ARestoresBarcodesCutShortAreAuditedAsTheRestoresByTheNextBarcodesApply) {
  json desired = RestoreDesired(
      SyncKind::kGoods, json::array({{{"plu", 3}, {"name", "Item 3"}, {"price", "3.00"}, {"group", 1}, {"vat", 2}}}),
      "snap-x", R"({"barcodes": [{"plu": 3, "barcodes": ["333", "334"]}]})");
  desired["basis"] = "register";
  ScriptedContext restore(*journal_, desired.dump());
  restore.Journaled("goods-sync-apply");
  restore.outcomes = {PriceList(Goods({{3, "2.00"}})), Ended(), PriceList(Goods({{3, "3.00"}})),
                      PriceList(JoinFields({"3", "999"}) + "\r\n"), RefusedUpload()};
  ASSERT_TRUE(GoodsSyncApply(restore).failure);
  ASSERT_EQ(FindAudit(*journal_, {}).size(), 2u) << "item 3's price and quantity kind, as written";

  ScriptedContext next(*journal_,
                       R"({"barcodes": [{"plu": 3, "barcodes": ["999", "333", "334"]}], "basis": "register"})");
  next.Journaled("barcodes-sync-apply");
  next.outcomes = {PriceList(JoinFields({"3", "999;333"}) + "\r\n"), Ended(),
                   PriceList(JoinFields({"3", "999;333;334"}) + "\r\n")};
  const ProcedureOutcome outcome = BarcodesSyncApply(next);
  EXPECT_FALSE(outcome.failure) << outcome.message;
  json barcodes = json::array();
  for (const AuditRow& row : FindAudit(*journal_, {})) {
    if (row.field != "barcode") continue;
    barcodes.push_back({row.new_value.value_or("-"), row.job == restore.Current().id ? "restore" : "next"});
  }
  EXPECT_EQ(barcodes, json::parse(R"([["333", "restore"], ["334", "next"]])"));
}

}  // namespace
}  // namespace varkel::hub
