#include "ops/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace varkel::hub {
namespace {

// What went to standard error, line by line, each without its time.
class LogTest : public ::testing::Test {
 protected:
  LogOptions Options(LogFormat format = LogFormat::kText) {
    LogOptions options;
    options.format = format;
    options.place.standard_error = true;
    options.standard_error = [this](std::string_view line) { said_.emplace_back(line); };
    return options;
  }
  std::string Untimed(size_t i) const {
    const std::string& line = said_.at(i);
    return line.substr(line.find(' ') + 1);
  }

  std::vector<std::string> said_;
};

JobNews News(JobState state) {
  JobNews news;
  news.id = "5f0c21aa-000003";
  news.register_id = "till-1";
  news.operation = "goods-upload";
  news.command = 1;
  news.state = state;
  return news;
}

TEST_F(LogTest, ALineForEveryJobChangeWithWhatWentWrong) {
  Log log(Options());
  log.Job(News(JobState::kQueued));
  log.Job(News(JobState::kRunning));
  JobNews done = News(JobState::kSucceeded);
  done.run_time = std::chrono::milliseconds(104);
  log.Job(done);
  JobNews refused = News(JobState::kFailed);
  refused.run_time = std::chrono::milliseconds(90);
  refused.failure = FailureKind::kRefused;
  refused.failure_message = "the register refused a line";
  refused.first_error_code = 1050;
  refused.first_error_description = "Numer stawki PTU spoza zakresu 0..6";
  log.Job(refused);
  JobNews crashed = News(JobState::kFailed);
  crashed.failure = FailureKind::kToolFailed;
  crashed.failure_message = "the tool ended on signal 11";
  log.Job(crashed);

  const std::string job = "event=job job=5f0c21aa-000003 register=till-1 operation=goods-upload command=1 ";
  ASSERT_EQ(said_.size(), 5u);
  EXPECT_EQ(Untimed(0), "info " + job + "state=queued\n");
  EXPECT_EQ(Untimed(1), "info " + job + "state=running\n");
  EXPECT_EQ(Untimed(2), "info " + job + "state=succeeded run_ms=104\n");
  EXPECT_EQ(Untimed(3), "warning " + job +
                            "state=failed run_ms=90 failure=register_refused failure_message=\"the register refused a "
                            "line\" error_code=1050 error=\"Numer stawki PTU spoza zakresu 0..6\"\n");
  EXPECT_EQ(Untimed(4), "error " + job +
                            "state=failed run_ms=0 failure=tool_failed failure_message=\"the tool ended on signal "
                            "11\"\n");
}

TEST_F(LogTest, ALineForEveryRefusedRequestAtItsLevel) {
  Log log(Options(LogFormat::kJson));
  const struct {
    int status;
    const char* code;
    const char* level;
  } cases[] = {{404, "unknown_register", "notice"},
               {429, "queue_full", "notice"},
               {501, "not_implemented", "notice"},
               {503, "busy", "warning"},
               {500, "internal", "error"}};
  for (const auto& c : cases) {
    said_.clear();
    log.Refused({"GET", "/api/v1/registers/x\ny", c.status, c.code, "192.0.2.7"});
    ASSERT_EQ(said_.size(), 1u);
    const auto line = nlohmann::json::parse(said_[0]);
    EXPECT_EQ(line["level"], c.level);
    line.at("time");
    nlohmann::json untimed = line;
    untimed.erase("time");
    EXPECT_EQ(untimed, (nlohmann::json{{"level", c.level},
                                       {"event", "request"},
                                       {"method", "GET"},
                                       {"path", "/api/v1/registers/x\ny"},
                                       {"status", c.status},
                                       {"code", c.code},
                                       {"address", "192.0.2.7"}}));
  }
}

// A flood of refusals from one caller writes a bounded number of lines and
// then one that counts the rest, once their window has ended; another
// caller's lines are not held back by it. Lines are counted, the clock is
// the test's.
TEST_F(LogTest, AFloodOfRefusalsIsCountedNotWritten) {
  auto now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000));
  LogOptions options = Options();
  options.refusals = {5, 100, std::chrono::seconds(60)};
  options.clock = [&now] { return now; };
  {
    Log log(options);
    for (int i = 0; i < 100000; ++i) log.Refused({"GET", "/api/v1/registers/x", 404, "unknown_register", "192.0.2.7"});
    log.Refused({"GET", "/api/v1/health", 503, "busy", "192.0.2.7"});
    log.Refused({"GET", "/api/v1/registers", 401, "unauthorized", "198.51.100.1"});
    ASSERT_EQ(said_.size(), 6u);
    now += std::chrono::seconds(60);
    log.Note(LogLevel::kInfo, "stopping (SIGTERM)");
    ASSERT_EQ(said_.size(), 8u);
    EXPECT_EQ(Untimed(6), "warning event=requests_suppressed address=192.0.2.7 suppressed=99996\n");
    EXPECT_EQ(Untimed(7), "info event=hub msg=\"stopping (SIGTERM)\"\n");
    for (int i = 0; i < 7; ++i) log.Refused({"GET", "/x", 404, "not_found", "192.0.2.7"});
  }
  ASSERT_EQ(said_.size(), 14u) << "the log's end tells what it still counts";
  EXPECT_EQ(Untimed(13), "notice event=requests_suppressed address=192.0.2.7 suppressed=2\n");
}

// A request turned away before it was read has no method and path to tell:
// its line leaves them out rather than writing them empty.
TEST_F(LogTest, ARefusalLineHasNoEmptyFields) {
  Log log(Options());
  log.Refused({"", "", 503, "busy", "192.0.2.7"});
  log.Refused({"GET", "/api/v1/health", 503, "busy", "192.0.2.7"});
  ASSERT_EQ(said_.size(), 2u);
  EXPECT_EQ(Untimed(0), "warning event=request status=503 code=busy address=192.0.2.7\n");
  EXPECT_EQ(Untimed(1),
            "warning event=request method=GET path=/api/v1/health status=503 code=busy address=192.0.2.7\n");
}

// A desired state's every change of state is one line, a warning where
// someone should look (a list the register will not take, a register
// changed behind the hub's back); what it has not to say is left out.
TEST_F(LogTest, ALineForEveryChangeOfADesiredState) {
  Log log(Options());
  const struct {
    const char* from;
    const char* to;
    const char* reason;
    const char* line;
  } cases[] = {
      {"", "pending", "new", "info event=desired register=till-1 kind=goods version=3 state=pending reason=new\n"},
      {"pending", "applying", "",
       "info event=desired register=till-1 kind=goods version=3 from=pending state=applying\n"},
      {"applying", "pending", "unreachable",
       "info event=desired register=till-1 kind=goods version=3 from=applying state=pending reason=unreachable\n"},
      {"applying", "converged", "",
       "info event=desired register=till-1 kind=goods version=3 from=applying state=converged\n"},
      {"applying", "failed", "register_refused",
       "warning event=desired register=till-1 kind=goods version=3 from=applying state=failed "
       "reason=register_refused\n"},
      {"converged", "drifted", "drift_found",
       "warning event=desired register=till-1 kind=goods version=3 from=converged state=drifted "
       "reason=drift_found\n"},
  };
  for (const auto& c : cases) {
    said_.clear();
    log.Desired("till-1", "goods", 3, c.from, c.to, c.reason);
    ASSERT_EQ(said_.size(), 1u) << c.to;
    EXPECT_EQ(Untimed(0), c.line);
  }
  // A register's id is the settings' and stays one field, whatever it holds.
  said_.clear();
  Log json_log(Options(LogFormat::kJson));
  json_log.Desired("till 1\nx", "barcodes", 1, "failed", "pending", "new");
  ASSERT_EQ(said_.size(), 1u);
  nlohmann::json line = nlohmann::json::parse(said_[0]);
  line.erase("time");
  EXPECT_EQ(line, (nlohmann::json{{"level", "info"},
                                  {"event", "desired"},
                                  {"register", "till 1\nx"},
                                  {"kind", "barcodes"},
                                  {"version", 1},
                                  {"from", "failed"},
                                  {"state", "pending"},
                                  {"reason", "new"}}));
}

// Under systemd the journal stamps and ranks each line; the file has both
// of its own, and no prefix meant for the journal.
TEST_F(LogTest, TheJournalGetsThePriorityTheFileTheTime) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("log-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    LogOptions options = Options();
    options.place.journal = true;
    options.place.file = true;
    options.folder = folder;
    Log log(options);
    log.Note(LogLevel::kInfo, "stopping (SIGTERM)");
  }
  ASSERT_EQ(said_.size(), 1u);
  EXPECT_EQ(said_[0], "<6>info event=hub msg=\"stopping (SIGTERM)\"\n");
  std::ostringstream file;
  file << std::ifstream(folder / "varkel-hub.log", std::ios::binary).rdbuf();
  EXPECT_EQ(file.str().substr(4, 1), "-") << file.str();  // 2026-...
  EXPECT_EQ(file.str().substr(file.str().find(' ') + 1), "info event=hub msg=\"stopping (SIGTERM)\"\n");

  // A Windows service has no standard error: the file alone.
  said_.clear();
  {
    LogOptions options = Options();
    options.place = {false, false, true};
    options.folder = folder;
    Log log(options);
    log.Note(LogLevel::kError, "cannot listen");
  }
  EXPECT_TRUE(said_.empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace varkel::hub
