#include "jobs/RunProgress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

ToolRequest Asked(std::vector<std::string> arguments, std::optional<std::string> input = std::nullopt) {
  ToolRequest request;
  request.arguments = std::move(arguments);
  request.input = std::move(input);
  return request;
}

TEST(RunProgressTest, EachRunCountsItsOwnUnitOfItsOwnTotal) {
  ToolRequest reader;
  reader.reader = true;
  reader.arguments = {"goods", kListFile, kExchangeFile};
  reader.list = "7\r\n8\r\n9\r\n";
  struct Case {
    ToolRequest request;
    std::string operation;
    std::string unit;
    std::optional<size_t> total;
    bool estimable;
  } cases[] = {
      {Asked({"1", kExchangeFile}, "a\r\nb\r\nc\r\n"), "goods-upload", "lines", 3, false},
      {Asked({"12", kExchangeFile}, "a\r\nb"), "barcodes-upload", "lines", 2, false},
      {Asked({"16", kExchangeFile}, ""), "packaging-upload", "lines", 0, false},
      {Asked({"3", kExchangeFile}), "price-list", "items", std::nullopt, true},
      {Asked({"2", kExchangeFile}), "sales", "items", std::nullopt, false},
      {Asked({"11", kExchangeFile}), "barcodes-read", "items", std::nullopt, true},
      {Asked({"14", "12"}), "barcodes-delete-item", "items", 1, false},
      {reader, "read-by-number", "items", 3, false},
      {Asked({"99", kExchangeFile}), "", "", std::nullopt, false},
      {Asked({}), "", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const ProgressMeasure measure = MeasureOf(c.request);
    EXPECT_EQ(measure.operation, c.operation) << c.operation;
    EXPECT_EQ(measure.unit, c.unit) << c.operation;
    EXPECT_EQ(measure.total, c.total) << c.operation;
    EXPECT_EQ(measure.estimable, c.estimable) << c.operation;
    EXPECT_FALSE(measure.estimated) << c.operation;
  }
}

TEST(RunProgressTest, CountsTheFirstRequestOfEachLineOrTheWalksItemsAnswered) {
  const std::string upload_log =
      "1765790000.001 open: status 0\n"
      "1765790000.002 start PLUIns\n"
      "1765790000.003 answer 1 PLUIns status 0\n"
      "1765790000.004 start PLURead\n"  // a delete line's check...
      "1765790000.005 answer 2 PLURead status 0\n"
      "1765790000.006 start PLUDel\n"  // ...and its delete: one line
      "1765790000.007 start PLUInsX\n"
      "1765790000.008 start PLUIns extra\n"
      "1765790000.009 start PLUIns\r\n";
  const std::string walk_log =
      "1765790000.001 start CntxPLUInit\n"
      "1765790000.002 answer 1 CntxPLUInit status 0\n"
      "1765790000.003 start PLURead\n"
      "1765790000.004 answer 2 PLURead status 0\n"
      "1765790000.005 answer 3 PLURead status 0\n"
      "1765790000.006 answer 4 PLURead status 1011\n"  // the walk's end
      "1765790000.007 answer 5 PLURead status 00\n"
      "1765790000.008 answer 6 PLURead";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string log;
    size_t counted;
    bool heard;
  } cases[] = {
      {"upload", {"1", kExchangeFile}, upload_log, 3, true},
      {"read-out", {"3", kExchangeFile}, walk_log, 2, true},
      {"sales over a goods walk", {"2", kExchangeFile}, walk_log, 0, true},
      {"an empty log", {"1", kExchangeFile}, "", 0, false},
      {"a line not ended yet", {"1", kExchangeFile}, "1765790000.002 start PLUIns", 0, false},
      {"a line without a stamp", {"1", kExchangeFile}, "start\n", 0, false},
  };
  for (const Case& c : cases) {
    // Whole, and byte by byte: a read may end anywhere within a line.
    RequestCount whole(MeasureOf(Asked(c.arguments)));
    whole.Feed(c.log);
    RequestCount bytes(MeasureOf(Asked(c.arguments)));
    for (const char b : c.log) bytes.Feed(std::string_view(&b, 1));
    for (const RequestCount* count : {&whole, &bytes}) {
      EXPECT_EQ(count->Counted(), c.counted) << c.name;
      EXPECT_EQ(count->Heard(), c.heard) << c.name;
    }
  }
}

class RunProgressFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("hub-progress-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Log() const { return dir_ / kRequestLog; }
  void Append(const std::string& text) { std::ofstream(Log(), std::ios::binary | std::ios::app) << text; }

  fs::path dir_;
};

TEST_F(RunProgressFileTest, SaysWhatIsKnownAndWhyTheRestIsNot) {
  const auto started = std::chrono::system_clock::now() - std::chrono::seconds(2);
  ProgressMeasure upload = MeasureOf(Asked({"1", kExchangeFile}, "a\r\nb\r\nc\r\nd\r\n"));
  ProgressMeasure estimate = MeasureOf(Asked({"3", kExchangeFile}));
  estimate.total = 1;
  estimate.estimated = true;
  ProgressMeasure estimate_held = estimate;
  estimate_held.total = 5;
  const std::string two_inserts = "1.000 open: status 0\n1.001 start PLUIns\n1.002 start PLUIns\n";
  const std::string two_items = "1.000 answer 1 PLURead status 0\n1.001 answer 2 PLURead status 0\n";
  struct Case {
    const char* name;
    ProgressMeasure measure;
    std::optional<std::string> log;  // none: no file (libraries that keep no log)
    std::string why;
    json known, unit, done, total, estimated;
    bool reason;
  } cases[] = {
      {"lines of a known total", upload, two_inserts, "", true, "lines", 2, 4, false, false},
      {"items of no known total", MeasureOf(Asked({"2", kExchangeFile})), "1.000 answer 1 PLUStatRead status 0\n", "",
       true, "items", 1, nullptr, false, false},
      {"within an estimate", estimate_held, two_items, "", true, "items", 2, 5, true, false},
      {"past an estimate", estimate, two_items, "", true, "items", 2, nullptr, false, false},
      {"libraries not ours: no log", upload, std::nullopt, "", false, nullptr, nullptr, nullptr, false, true},
      {"libraries not ours: an empty log", upload, "", "", false, nullptr, nullptr, nullptr, false, true},
      {"the operator's own log", upload, two_inserts, "the hub's own", false, nullptr, nullptr, nullptr, false, true},
      {"a run not counted", MeasureOf(Asked({"99"})), two_inserts, "", false, nullptr, nullptr, nullptr, false, true},
  };
  for (const Case& c : cases) {
    fs::remove(Log());
    if (c.log) Append(*c.log);
    RunProgress progress(c.why.empty() ? Log() : fs::path(), c.measure, started, 0, std::chrono::milliseconds(0),
                         c.why);
    const json j = progress.Now();
    EXPECT_EQ(j["known"], c.known) << c.name;
    EXPECT_EQ(j["unit"], c.unit) << c.name;
    EXPECT_EQ(j["done"], c.done) << c.name;
    EXPECT_EQ(j["total"], c.total) << c.name;
    EXPECT_EQ(j["estimated"], c.estimated) << c.name;
    EXPECT_EQ(j["reason"].is_string(), c.reason) << c.name << " " << j.dump();
    if (!c.why.empty()) {
      EXPECT_EQ(j["reason"], c.why);
    }
    EXPECT_GE(j["elapsed_ms"].get<long long>(), 2000) << c.name;
    EXPECT_EQ(j["step"], nullptr) << c.name;
    EXPECT_EQ(j["step_operation"], nullptr) << c.name;
  }
}

TEST_F(RunProgressFileTest, ReadsOnFromWhereItStoppedAndNoMoreOftenThanItsInterval) {
  const ProgressMeasure upload = MeasureOf(Asked({"1", kExchangeFile}, "a\r\nb\r\nc\r\n"));
  RunProgress eager(Log(), upload, std::chrono::system_clock::now(), 2, std::chrono::milliseconds(0));
  RunProgress lazy(Log(), upload, std::chrono::system_clock::now(), 0, std::chrono::hours(1));
  Append("1.000 start PLUIns\n1.001 start PLU");
  EXPECT_EQ(eager.Now()["done"], 1);
  EXPECT_EQ(lazy.Now()["done"], 1);
  Append("Ins\n1.002 start PLUIns\n");
  const json now = eager.Now();
  EXPECT_EQ(now["done"], 3);
  EXPECT_EQ(now["total"], 3);
  EXPECT_EQ(now["step"], 2);
  EXPECT_EQ(now["step_operation"], "goods-upload");
  // Within its interval the last answer stands: the log is not read again.
  EXPECT_EQ(lazy.Now()["done"], 1);
}

}  // namespace
}  // namespace varkel::hub
