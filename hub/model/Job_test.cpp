#include "model/Job.h"

#include <gtest/gtest.h>

#include <csignal>

namespace varkel::hub {
namespace {

// UTC with milliseconds, whatever the machine's time zone; past 2038 too,
// where a 32-bit time_t would end.
TEST(IsoTime, IsUtcWithMilliseconds) {
  const struct {
    long long ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951868799999, "2000-02-29T23:59:59.999Z"},
      {1797242707089, "2026-12-14T10:05:07.089Z"},
      {2147483648000, "2038-01-19T03:14:08.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsoTime(Job::Time(std::chrono::milliseconds(c.ms))), c.text);
  }
}

// The verdict on a run, for every way the run can end and every state its
// console and files can be found in: success only on evidence of it.
TEST(JobConclude, SucceedsOnlyOnEvidence) {
  using State = RunFile::State;
  const RunFile absent{};
  const RunFile unreadable{State::kUnreadable, "", "Too many open files"};
  const RunFile placeholder{State::kPresent, kErrorFilePlaceholder, ""};
  const RunFile empty{State::kPresent, "", ""};
  const RunFile a_directory{State::kUnreadable, "", "not a regular file"};
  const RunFile refused{State::kPresent,
                        "2026.12.14 10:05 B\x88\xA5"
                        "d nr: #1050\r\nFunkcja: POSS_PLUIns [L_2]\r\n",
                        ""};
  const RunFile a_line{State::kPresent, "\"1\"\r\n", ""};
  enum class End { kExit0, kExit1, kSignal, kStopped, kNotStarted };
  const struct Case {
    const char* what;
    End end;
    std::string console;
    RunFile error_file;
    bool read_out;
    RunFile output;
    std::string console_problem = "";
    std::string folder_problem = "";
    JobState state = JobState::kFailed;
    FailureKind kind = FailureKind::kToolFailed;
  } cases[] = {
      {"a clean upload", End::kExit0, "", absent, false, absent, "", "", JobState::kSucceeded},
      {"a read-out with lines", End::kExit0, "", absent, true, a_line, "", "", JobState::kSucceeded},
      {"a read-out of nothing (the placeholder removed)", End::kExit0, "", absent, true, absent, "", "",
       JobState::kSucceeded},
      {"the placeholder exchange file left", End::kExit0, "", absent, true, empty},
      {"an exchange file that cannot be read", End::kExit0, "", absent, true, unreadable},
      {"an exchange file that is a directory", End::kExit0, "", absent, true, a_directory},
      {"the register's refusal", End::kExit0, "", refused, false, absent, "", "", JobState::kFailed,
       FailureKind::kRefused},
      {"a refusal and a file left", End::kExit0, "", refused, true, a_line, "", "", JobState::kFailed,
       FailureKind::kRefused},
      {"an empty ERROR.PSN", End::kExit0, "", empty, false, absent},
      {"an empty ERROR.PSN, read-out", End::kExit0, "", empty, true, a_line},
      {"ERROR.PSN that cannot be opened", End::kExit0, "", unreadable, false, absent},
      {"ERROR.PSN that cannot be opened, read-out", End::kExit0, "", unreadable, true, a_line},
      {"ERROR.PSN a directory or a dangling link", End::kExit0, "", a_directory, false, absent},
      {"the hub's ERROR.PSN still there", End::kExit0, "", placeholder, false, absent},
      {"the hub's ERROR.PSN still there, read-out", End::kExit0, "", placeholder, true, absent},
      {"console words", End::kExit0, "Cannot create file ERROR.PSN\n", absent, false, absent},
      {"console words and the hub's ERROR.PSN", End::kExit0, "Cannot create file ERROR.PSN\n", placeholder, false,
       absent},
      {"console words, read-out", End::kExit0, "No space left on device\n", absent, true, a_line},
      {"a console that could not be read", End::kExit0, "", absent, false, absent, "cannot read"},
      {"a run directory that could not be read", End::kExit0, "", absent, true, absent, "", "Permission denied"},
      {"exit status 1", End::kExit1, "", absent, false, absent},
      {"exit status 1, read-out", End::kExit1, "", absent, true, a_line},
      {"a signal", End::kSignal, "", absent, false, absent},
      {"a signal with a refusal", End::kSignal, "", refused, false, absent},
      {"stopped", End::kStopped, "", absent, true, a_line},
      {"not started", End::kNotStarted, "", absent, false, absent},
  };
  for (const Case& c : cases) {
    ToolOutcome outcome;
    switch (c.end) {
      case End::kExit0:
      case End::kExit1:
        outcome.end = ToolOutcome::End::kExited;
        outcome.exit_code = c.end == End::kExit1 ? 1 : 0;
        break;
      case End::kSignal:
        outcome.end = ToolOutcome::End::kSignalled;
        outcome.signal = SIGSEGV;
        break;
      case End::kStopped: outcome.end = ToolOutcome::End::kStopped; break;
      case End::kNotStarted: outcome.end = ToolOutcome::End::kNotStarted; break;
    }
    outcome.failure = "why";
    outcome.console = c.console;
    outcome.console_problem = c.console_problem;
    outcome.folder_problem = c.folder_problem;
    outcome.error_file = c.error_file;
    outcome.output = c.output;
    Job job;
    if (c.read_out) job.command = {3, "price-list", "goods", [](std::string_view) { return nlohmann::json::array(); }};
    job.Conclude(outcome);
    EXPECT_EQ(job.state, c.state) << c.what;
    if (c.state == JobState::kFailed) {
      EXPECT_EQ(job.failure, std::optional<FailureKind>(c.kind)) << c.what;
      EXPECT_FALSE(job.failure_message.empty()) << c.what;
      EXPECT_TRUE(job.result.is_null()) << c.what;
    } else {
      EXPECT_FALSE(job.failure) << c.what;
      EXPECT_TRUE(job.result.is_object()) << c.what;
    }
  }
}

// A read-out's lines are its result; one of nothing is an empty list, with
// no exchange file to fetch.
TEST(JobConclude, AReadOutsResultIsItsLines) {
  Job job;
  job.command = {3, "price-list", "goods",
                 [](std::string_view file) { return nlohmann::json::array({std::string(file)}); }};
  ToolOutcome outcome;
  outcome.end = ToolOutcome::End::kExited;
  outcome.exit_code = 0;
  outcome.output = {RunFile::State::kPresent, "L\r\n", ""};
  job.Conclude(outcome);
  EXPECT_EQ(job.result, nlohmann::json::parse(R"({"goods": ["L\r\n"]})"));
  EXPECT_EQ(job.exchange_file, "L\r\n");

  Job none;
  none.command = job.command;
  outcome.output = RunFile{};
  none.Conclude(outcome);
  EXPECT_EQ(none.result, nlohmann::json::parse(R"({"goods": []})"));
  EXPECT_FALSE(none.exchange_file);
}

// A job loaded only to be shown gives up its result rather than copying
// it: the resource is the same, byte for byte.
TEST(JobResource, AMovedJobGivesTheSameText) {
  using nlohmann::json;
  const auto at = [](long long ms) { return Job::Time(std::chrono::milliseconds(ms)); };
  Job read_out;
  read_out.id = "j-1";
  read_out.register_id = "kasa-1";
  read_out.command = {2, "price-list", "goods", nullptr, nullptr};
  read_out.state = JobState::kSucceeded;
  read_out.created = at(1797242707089);
  read_out.started = at(1797242707100);
  read_out.finished = at(1797242708200);
  read_out.result = {{"goods",
                      {{{"plu", 1}, {"name", "Żółć \"gęślą\"\\\n\t\x01"}, {"price", "1.50"}, {"barcode", nullptr}},
                       {{"plu", 2}, {"name", "bad \xFF byte"}, {"price", "0.10"}, {"barcode", "5900000000017"}}}}};
  read_out.exchange_file = "\"1\"\r\n";
  read_out.caller = "till";
  Job failed = read_out;
  failed.id = "j-2";
  failed.state = JobState::kFailed;
  failed.result = nullptr;
  failed.exchange_file.reset();
  failed.caller.clear();
  failed.rollout = "ro-1";
  failed.errors = {{{"code", 1050}, {"description", "zła stawka"}, {"details", json::array()}}};
  failed.failure = FailureKind::kToolFailed;
  failed.failure_message = "Brak papieru";
  Job queued;
  queued.id = "j-3";
  queued.register_id = "kasa-2";
  queued.command = {1, "goods-upload", "", nullptr, nullptr};
  queued.lines = 3;
  queued.created = at(1000);
  const auto text = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  for (const Job* job : {&read_out, &failed, &queued}) {
    Job moved = *job;
    EXPECT_EQ(text(std::move(moved).ToJson(4)), text(job->ToJson(4))) << job->id;
  }
  EXPECT_EQ(
      text(queued.ToJson(4)),
      R"({"caller":null,"command":1,"created":"1970-01-01T00:00:01.000Z","elapsed_ms":null,"errors":[],)"
      R"("exchange_file":null,"failure":null,"finished":null,"id":"j-3","lines":3,"location":"/api/v1/jobs/j-3",)"
      R"("operation":"goods-upload","progress":null,"queue_position":4,"register":"kasa-2","result":null,"rollout":null,)"
      R"("started":null,"state":"queued"})");
  Job moved = read_out;
  const json resource = std::move(moved).ToJson(0);
  EXPECT_EQ(resource["result"]["goods"][0]["name"], "Żółć \"gęślą\"\\\n\t\x01");
  EXPECT_EQ(resource["elapsed_ms"], 1100);
  EXPECT_EQ(resource["exchange_file"], "/api/v1/jobs/j-1/exchange-file");
}

}  // namespace
}  // namespace varkel::hub
