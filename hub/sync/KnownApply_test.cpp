#include "sync/KnownApply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "exchange/Records.h"
#include "store/SyncRecords.h"
#include "sync/GoodsDiff.h"
#include "sync/Sync.h"
#include "sync/SyncFixture.h"
#include "sync/SyncInput.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The reader's list of PLUs as a run was given it, or "-" for a run of the tool.
std::string ListOf(const ToolRequest& request) { return request.reader ? request.list.value_or("") : "-"; }

class KnownApplyTest : public ::testing::Test {
 protected:
  KnownApplyTest() : dir_(fs::temp_directory_path() / ("hub-known-apply-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    journal_ = std::make_unique<Journal>(dir_);
  }
  ~KnownApplyTest() override {
    journal_.reset();
    fs::remove_all(dir_);
  }
  // The hub has read the register whole, holding `file`, having written
  // each of those items itself (so that the quantity kind, which no
  // read-out gives back, is known: fractional).
  void Known(const std::string& file) {
    journal_->Write([&] { KnowWhole(*journal_, "till", "goods", "j-0", file, std::chrono::system_clock::now()); });
    AppliedChange written;
    written.register_id = "till";
    written.kind = "goods";
    written.job = "j-0";
    written.desired = nullptr;
    for (const auto& [plu, line] : LinesByPlu("goods", file)) written.whole_quantities[plu] = false;
    RecordApplied(*journal_, written);
  }
  std::string KnownFile() {
    const auto state = LoadKnown(*journal_, "till", "goods");
    return state ? FileOf(state->lines) : "stale";
  }

  fs::path dir_;
  std::unique_ptr<Journal> journal_;
};

TEST_F(KnownApplyTest, APreviewOnTheKnownStateReadsNothing) {
  Known(Goods({{1, "1.00"}, {2, "2.00"}}));
  ScriptedContext context(*journal_, Desired({{1, "1.00"}, {2, "2.50"}}));
  const ProcedureOutcome outcome = GoodsSyncPreview(context);
  EXPECT_FALSE(outcome.failure) << outcome.message;
  EXPECT_TRUE(context.requests.empty());
  EXPECT_EQ(outcome.result["basis"], "known");
  EXPECT_EQ(outcome.result["known_age_seconds"], 0);
  EXPECT_EQ(outcome.result["drift"], json::array());
  EXPECT_EQ(outcome.result["difference"]["change"],
            json::parse(R"([{"plu": 2, "fields": [{"field": "price", "old": "2.00", "new": "2.50"}]}])"));
}

// A route hands the job the desired state it parsed from a file (its
// numbers as the file's, not as JSON text parses them) beside its text: the
// sync on either is one sync, byte for byte.
TEST_F(KnownApplyTest, TheDesiredStateHandedParsedIsTheOneItsTextHolds) {
  const std::string file = JoinFields({"1", "Item 1", "", "1.00", "", "", "0", "0", "1", "2", "0", ""}) + "\r\n" +
                           JoinFields({"2", "Chleb \xBEytni", "", "2.50", "", "", "1", "0", "1", "2", "0", ""}) +
                           "\r\n" + JoinFields({"4", "Nowy", "590", "", "", "", "", "", "", "", "", ""}) + "\r\n";
  json desired = DesiredFromFile(SyncKind::kGoods, file, true);
  desired["basis"] = "known";
  for (const bool apply : {false, true}) {
    std::vector<std::string> results;
    for (const bool parsed : {false, true}) {
      Known(Goods({{1, "1.00"}, {2, "2.00"}, {3, "3.00"}}));
      ScriptedContext context(*journal_, desired.dump());
      if (parsed) context.Parsed(desired);
      context.outcomes = {PriceList(Goods({{1, "1.00"}, {2, "2.00"}, {3, "3.00"}})), Ended(), Ended(),
                          PriceList(Goods({{1, "1.00"}, {2, "2.50"}, {4, "0"}}))};
      ProcedureOutcome outcome = apply ? GoodsSyncApply(context) : GoodsSyncPreview(context);
      EXPECT_EQ(outcome.result["basis"], "known");
      outcome.result.erase("snapshot");  // named after its job
      results.push_back(outcome.result.dump() + " " + outcome.message + " " + std::to_string(context.requests.size()));
    }
    EXPECT_EQ(results[0], results[1]) << (apply ? "apply" : "preview");
  }
}

// Each case: the register as known, what it really holds of the items the
// apply reads before writing, the upload's outcome and what it reads back.
TEST_F(KnownApplyTest, AnApplyReadsByNumberOnlyWhatItWritesAndReadsBackOnlyThat) {
  struct Case {
    const char* what;
    std::string desired;
    std::string known;
    std::string before;              // the reader's lines of the items to write, as the register holds them
    std::string after;               // and once written
    std::vector<std::string> lists;  // each run's list ("-": the tool's upload)
    std::optional<FailureKind> failure;
    std::vector<std::string> drift;  // the prices known and read of each drifted item
    size_t read_back;
    std::string snapshot;
    std::string known_after;
  };
  const Case cases[] = {
      {"change 2, add 4, delete 3",
       Desired({{1, "1.00"}, {2, "2.50"}, {4, "4.00"}}, true),
       Goods({{1, "1.00"}, {2, "2.00"}, {3, "3.00"}}),
       Goods({{2, "2.00"}, {3, "3.00"}}),
       Goods({{2, "2.50"}, {4, "4.00"}}),
       {"2\r\n3\r\n4\r\n", "3\r\n", "-", "2\r\n3\r\n4\r\n"},
       std::nullopt,
       {},
       3,
       Goods({{1, "1.00"}, {2, "2.00"}, {3, "3.00"}}),
       Goods({{1, "1.00"}, {2, "2.50"}, {4, "4.00"}})},
      {"the register already holds the change: drift, and nothing written",
       Desired({{1, "1.00"}, {2, "2.50"}}),
       Goods({{1, "1.00"}, {2, "2.00"}}),
       Goods({{2, "2.50"}}),
       "",
       {"2\r\n"},
       std::nullopt,
       {"2.00", "2.50"},
       0,
       Goods({{1, "1.00"}, {2, "2.50"}}),
       Goods({{1, "1.00"}, {2, "2.50"}})},
      {"a write acknowledged and not kept",
       Desired({{1, "1.50"}}),
       Goods({{1, "1.00"}}),
       Goods({{1, "1.00"}}),
       Goods({{1, "1.00"}}),
       {"1\r\n", "-", "1\r\n"},
       FailureKind::kVerifyMismatch,
       {},
       1,
       Goods({{1, "1.00"}}),
       Goods({{1, "1.00"}})},
      {"a deleted item still there",
       Desired({}, true),
       Goods({{5, "5.00"}}),
       Goods({{5, "5.00"}}),
       Goods({{5, "5.00"}}),
       {"5\r\n", "5\r\n", "-", "5\r\n"},
       FailureKind::kVerifyMismatch,
       {},
       1,
       Goods({{5, "5.00"}}),
       Goods({{5, "5.00"}})},
      {"an item gone behind the hub's back is not deleted again",
       Desired({}, true),
       Goods({{5, "5.00"}}),
       "",
       "",
       {"5\r\n"},
       std::nullopt,
       {"5.00", "-"},
       0,
       "",
       ""},
      {"a line of an item not asked for says nothing",
       Desired({{1, "1.50"}}),
       Goods({{1, "1.00"}}),
       Goods({{1, "1.00"}, {8, "8.00"}}),
       Goods({{1, "1.50"}, {8, "8.00"}}),
       {"1\r\n", "-", "1\r\n"},
       std::nullopt,
       {},
       1,
       Goods({{1, "1.00"}}),
       Goods({{1, "1.50"}})},
      {"nothing differs from the known state: nothing read",
       Desired({{1, "1.00"}}),
       Goods({{1, "1.00"}}),
       "",
       "",
       {},
       std::nullopt,
       {},
       0,
       Goods({{1, "1.00"}}),
       Goods({{1, "1.00"}})},
  };
  for (const Case& c : cases) {
    Known(c.known);
    const std::map<long long, bool> applied = AppliedWholeQuantities(*journal_, "till");
    ScriptedContext context(*journal_, c.desired);
    context.outcomes = {PriceList(c.before), Ended(), PriceList(c.after)};
    // An apply that deletes reads the deleted items' barcodes first: none held.
    if (c.lists.size() == 4) context.outcomes.insert(context.outcomes.begin() + 1, Ended());
    const ProcedureOutcome outcome = GoodsSyncApply(context);
    EXPECT_EQ(outcome.failure, c.failure) << c.what << ": " << outcome.message;
    std::vector<std::string> lists;
    for (const ToolRequest& r : context.requests) lists.push_back(ListOf(r));
    EXPECT_EQ(lists, c.lists) << c.what;
    if (!context.requests.empty()) {
      EXPECT_EQ(context.requests[0].arguments, (std::vector<std::string>{"goods", kListFile, kExchangeFile})) << c.what;
    }
    EXPECT_EQ(outcome.result["basis"], "known") << c.what;
    std::vector<std::string> drift;
    for (const json& d : outcome.result["drift"]) {
      drift.push_back(d["known"].is_null() ? "-" : d["known"]["price"].get<std::string>());
      drift.push_back(d["read"].is_null() ? "-" : d["read"]["price"].get<std::string>());
    }
    EXPECT_EQ(drift, c.drift) << c.what;
    EXPECT_EQ(outcome.result["verified"], !c.failure) << c.what;
    EXPECT_EQ(outcome.result["items_read_back"], c.read_back) << c.what;
    EXPECT_EQ(KnownFile(), c.known_after) << c.what;
    const auto snapshot = FindSnapshot(*journal_, "till", outcome.result["snapshot"]);
    ASSERT_TRUE(snapshot) << c.what;
    EXPECT_EQ(snapshot->content, c.snapshot) << c.what;
    // The items the sync compared, changed item by item as read, are those
    // of the lines it held made whole again: the difference and the verify
    // are as on the whole price lists before and after.
    const json desired = json::parse(c.desired);
    const bool delete_missing = desired.value("delete_missing", false);
    const GoodsDiff before = DiffGoods(desired["goods"], PriceListItems(snapshot->content), delete_missing, &applied);
    EXPECT_EQ(outcome.result["difference"], before.ToJson()) << c.what;
    const std::string after = KnownFile();
    if (after != "stale") {
      EXPECT_EQ(outcome.result["mismatch"],
                DiffGoods(before.expected, PriceListItems(after), delete_missing, nullptr).Mismatch())
          << c.what;
    }
  }
}

// The verify reads again only the items written: what it says of them
// must be what a whole read would have made it say, each kind of mismatch
// at once, and the snapshot keeps what the whole state's dump would.
TEST_F(KnownApplyTest, TheVerifyOfTheWrittenItemsSaysWhatAWholeReadWould) {
  Known(Goods({{1, "1.00"}, {2, "2.00"}, {3, "3.00"}, {6, "6.00"}, {7, "7.00"}}));
  const std::map<long long, bool> applied = AppliedWholeQuantities(*journal_, "till");
  const std::string desired_text = Desired({{1, "1.00"}, {2, "2.50"}, {3, "3.00"}, {4, "4.00"}, {6, "6.50"}}, true);
  ScriptedContext context(*journal_, desired_text);
  context.Parsed(json::parse(desired_text));
  context.outcomes = {PriceList(Goods({{2, "2.00"}, {6, "6.00"}, {7, "7.00"}})),
                      PriceList(JoinFields({"7", "5900000000007"}) + "\r\n"), Ended(),
                      // 2 not as written, 4 not added, 6 as written, 7 not deleted.
                      PriceList(Goods({{2, "2.40"}, {6, "6.50"}, {7, "7.00"}}))};
  const ProcedureOutcome outcome = GoodsSyncApply(context);
  EXPECT_EQ(outcome.failure, FailureKind::kVerifyMismatch) << outcome.message;
  EXPECT_EQ(outcome.result["items_read_back"], 4);
  EXPECT_EQ(outcome.result["mismatch"], json::parse(R"([{"plu": 4, "missing": true},
      {"plu": 2, "fields": [{"field": "price", "old": "2.40", "new": "2.50"}]}, {"plu": 7, "unexpected": true}])"));
  const auto snapshot = FindSnapshot(*journal_, "till", outcome.result["snapshot"]);
  ASSERT_TRUE(snapshot);
  const json desired = json::parse(desired_text);
  const GoodsDiff before = DiffGoods(desired["goods"], PriceListItems(snapshot->content), true, &applied);
  EXPECT_EQ(outcome.result["mismatch"],
            DiffGoods(before.expected, PriceListItems(KnownFile()), true, nullptr).Mismatch());
  json whole_quantities = json::array();
  for (const int plu : {1, 2, 3, 6, 7}) whole_quantities.push_back({{"plu", plu}, {"whole_quantities", false}});
  EXPECT_EQ(snapshot->kept, json({{"barcodes", json::parse(R"([{"plu": 7, "barcodes": ["5900000000007"]}])")},
                                  {"whole_quantities", whole_quantities}})
                                .dump());
  // The desired state recorded is the items' dump.
  EXPECT_EQ(DesiredState(*journal_, "till", "goods"), json({{"goods", desired["goods"]}, {"delete_missing", true}}));
}

TEST_F(KnownApplyTest, TheSnapshotHoldsWhatTheRegisterWasReadHolding) {
  Known(Goods({{1, "1.00"}, {2, "2.00"}, {3, "3.00"}}));
  ScriptedContext context(*journal_, Desired({{1, "1.00"}, {2, "2.50"}, {3, "3.00"}}));
  // Item 2 changed behind the hub's back to another price still.
  context.outcomes = {PriceList(Goods({{2, "2.20"}})), Ended(), PriceList(Goods({{2, "2.50"}}))};
  const ProcedureOutcome outcome = GoodsSyncApply(context);
  EXPECT_FALSE(outcome.failure) << outcome.message;
  EXPECT_EQ(outcome.result["difference"]["change"],
            json::parse(R"([{"plu": 2, "fields": [{"field": "price", "old": "2.20", "new": "2.50"}]}])"))
      << "the difference is taken from what was read";
  EXPECT_EQ(outcome.result["drift"].size(), 1u);
  EXPECT_EQ(FindSnapshot(*journal_, "till", outcome.result["snapshot"])->content,
            Goods({{1, "1.00"}, {2, "2.20"}, {3, "3.00"}}));
}

TEST_F(KnownApplyTest, AFailedRunLeavesNoStateThatClaimsToKnow) {
  struct Case {
    const char* what;
    std::deque<ToolOutcome> outcomes;
    std::string known_after;
  };
  ToolOutcome crashed;
  crashed.end = ToolOutcome::End::kSignalled;
  crashed.signal = 11;
  const Case cases[] = {
      {"the read before fails: nothing written, the state as it was", {crashed}, Goods({{1, "1.00"}})},
      {"the upload fails: written in part, perhaps", {PriceList(Goods({{1, "1.00"}})), crashed}, "stale"},
      {"the read back fails", {PriceList(Goods({{1, "1.00"}})), Ended(), crashed}, "stale"},
  };
  for (const Case& c : cases) {
    Known(Goods({{1, "1.00"}}));
    ScriptedContext context(*journal_, Desired({{1, "1.50"}}));
    context.outcomes = c.outcomes;
    const ProcedureOutcome outcome = GoodsSyncApply(context);
    ASSERT_TRUE(outcome.failure) << c.what;
    EXPECT_EQ(*outcome.failure, FailureKind::kToolFailed) << c.what;
    EXPECT_FALSE(outcome.result.value("verified", false)) << c.what;
    EXPECT_EQ(KnownFile(), c.known_after) << c.what;
  }
}

TEST_F(KnownApplyTest, TheBasisAskedForIsTheBasisUsed) {
  // Asked for the known basis, with none held: refused, nothing run.
  ScriptedContext none(*journal_, R"({"goods": [], "delete_missing": false, "basis": "known"})");
  ProcedureOutcome outcome = GoodsSyncPreview(none);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, FailureKind::kBadRequest);
  EXPECT_TRUE(none.requests.empty());

  // Without a known state the register is read whole, and then known.
  ScriptedContext first(*journal_, Desired({{1, "1.00"}}));
  first.outcomes = {PriceList(Goods({{1, "1.00"}}))};
  outcome = GoodsSyncPreview(first);
  EXPECT_EQ(outcome.result["basis"], "register");
  EXPECT_EQ(outcome.result["known_age_seconds"], nullptr);
  EXPECT_EQ(KnownFile(), Goods({{1, "1.00"}}));

  // Asked for the register: read whole, drift told against the known state.
  ScriptedContext again(*journal_, R"({"goods": [], "delete_missing": false, "basis": "register"})");
  again.outcomes = {PriceList(Goods({{1, "1.20"}, {9, "9.00"}}))};
  outcome = GoodsSyncPreview(again);
  EXPECT_EQ(outcome.result["basis"], "register");
  ASSERT_EQ(outcome.result["drift"].size(), 2u) << outcome.result;
  EXPECT_EQ(outcome.result["drift"][0]["read"]["price"], "1.20");
  EXPECT_EQ(outcome.result["drift"][1]["known"], nullptr);
  EXPECT_EQ(KnownFile(), Goods({{1, "1.20"}, {9, "9.00"}}));
}

}  // namespace
}  // namespace varkel::hub
