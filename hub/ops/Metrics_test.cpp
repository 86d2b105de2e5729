#include "ops/Metrics.h"

#include <gtest/gtest.h>

#include <sstream>

#include "varkel/Version.h"

namespace varkel::hub {
namespace {

using std::chrono::milliseconds;

// A process of known facts: started at 1,700,000,000.25 s, 12 MiB resident.
Metrics::Process Known(std::optional<std::uint64_t> resident = 12u << 20) {
  return {std::chrono::system_clock::time_point(milliseconds(1'700'000'000'250)), [resident] { return resident; },
          "0.1"};
}

JobNews News(const std::string& id, const std::string& register_id, const std::string& operation, JobState state,
             milliseconds run_time = milliseconds(0), std::optional<FailureKind> failure = std::nullopt) {
  JobNews news;
  news.id = id;
  news.register_id = register_id;
  news.operation = operation;
  news.state = state;
  news.run_time = run_time;
  news.failure = failure;
  return news;
}

// Every job's news from queued to finished: one counted per outcome, the
// run times in their buckets (a bound is inclusive), a job that never ran
// counted but not timed.
TEST(Metrics, JobsAreCountedAndTimed) {
  Metrics m(Known());
  for (const JobNews& news : {
           News("1", "till-1", "price-list", JobState::kQueued),
           News("1", "till-1", "price-list", JobState::kRunning),
           News("1", "till-1", "price-list", JobState::kSucceeded, milliseconds(100)),
           News("2", "till-1", "price-list", JobState::kQueued),
           News("2", "till-1", "price-list", JobState::kRunning),
           News("2", "till-1", "price-list", JobState::kFailed, milliseconds(61234), FailureKind::kUnreachable),
           News("3", "till-1", "price-list", JobState::kQueued),
           News("3", "till-1", "price-list", JobState::kFailed, milliseconds(0), FailureKind::kCancelled),
       }) {
    m.Heard(news);
  }
  m.Answered(202);
  m.Answered(404);
  m.Answered(202);
  const std::string expected =
      "# HELP varkel_hub_jobs_total Commands finished, by register, operation and outcome (succeeded or the "
      "failure's kind).\n"
      "# TYPE varkel_hub_jobs_total counter\n"
      "varkel_hub_jobs_total{register=\"till-1\",operation=\"price-list\",outcome=\"cancelled\"} 1\n"
      "varkel_hub_jobs_total{register=\"till-1\",operation=\"price-list\",outcome=\"register_unreachable\"} 1\n"
      "varkel_hub_jobs_total{register=\"till-1\",operation=\"price-list\",outcome=\"succeeded\"} 1\n"
      "# HELP varkel_hub_job_run_seconds How long commands ran, from their start to their end.\n"
      "# TYPE varkel_hub_job_run_seconds histogram\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"0.001\"} 0\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"0.002\"} 0\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"0.005\"} 0\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"0.01\"} 0\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"0.025\"} 0\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"0.05\"} 0\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"0.1\"} 1\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"0.25\"} 1\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"0.5\"} 1\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"1\"} 1\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"2.5\"} 1\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"5\"} 1\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"10\"} 1\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"30\"} 1\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"60\"} 1\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"120\"} 2\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"300\"} 2\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"600\"} 2\n"
      "varkel_hub_job_run_seconds_bucket{register=\"till-1\",operation=\"price-list\",le=\"+Inf\"} 2\n"
      "varkel_hub_job_run_seconds_sum{register=\"till-1\",operation=\"price-list\"} 61.334\n"
      "varkel_hub_job_run_seconds_count{register=\"till-1\",operation=\"price-list\"} 2\n"
      "# HELP varkel_hub_queue_length Commands waiting for the register, the running one not counted.\n"
      "# TYPE varkel_hub_queue_length gauge\n"
      "varkel_hub_queue_length{register=\"till-1\"} 2\n"
      "varkel_hub_queue_length{register=\"till-2\"} 0\n"
      "varkel_hub_queue_length{register=\"till-3\"} 0\n"
      "# HELP varkel_hub_register_reachable 1 when the register was last found reachable, 0 when not; absent while "
      "unknown.\n"
      "# TYPE varkel_hub_register_reachable gauge\n"
      "varkel_hub_register_reachable{register=\"till-1\"} 0\n"
      "varkel_hub_register_reachable{register=\"till-2\"} 1\n"
      "# HELP varkel_hub_http_responses_total HTTP answers written, by status code.\n"
      "# TYPE varkel_hub_http_responses_total counter\n"
      "varkel_hub_http_responses_total{code=\"202\"} 2\n"
      "varkel_hub_http_responses_total{code=\"404\"} 1\n"
      "# HELP varkel_hub_journal_bytes The job journal's size on disk, its kept files included.\n"
      "# TYPE varkel_hub_journal_bytes gauge\n"
      "varkel_hub_journal_bytes 12345\n"
      "# HELP process_resident_memory_bytes Resident memory size in bytes.\n"
      "# TYPE process_resident_memory_bytes gauge\n"
      "process_resident_memory_bytes 12582912\n"
      "# HELP process_start_time_seconds Start time of the process since unix epoch in seconds.\n"
      "# TYPE process_start_time_seconds gauge\n"
      "process_start_time_seconds 1700000000.250\n"
      "# HELP varkel_hub_build_info The hub's version, as its label; always 1.\n"
      "# TYPE varkel_hub_build_info gauge\n"
      "varkel_hub_build_info{version=\"0.1\"} 1\n";
  EXPECT_EQ(m.Text({{"till-1", 2, false}, {"till-2", 0, true}, {"till-3", 0, std::nullopt}}, 12345), expected);
}

// A run longer than the last bound lies in +Inf only.
TEST(Metrics, ARunBeyondTheLastBoundIsCountedInInfOnly) {
  Metrics m;
  m.Heard(News("1", "a", "sales", JobState::kRunning));
  m.Heard(News("1", "a", "sales", JobState::kFailed, milliseconds(600001), FailureKind::kToolFailed));
  const std::string text = m.Text({}, 0);
  EXPECT_NE(text.find("varkel_hub_job_run_seconds_bucket{register=\"a\",operation=\"sales\",le=\"600\"} 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("varkel_hub_job_run_seconds_bucket{register=\"a\",operation=\"sales\",le=\"+Inf\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("varkel_hub_job_run_seconds_sum{register=\"a\",operation=\"sales\"} 600.001\n"),
            std::string::npos)
      << text;
}

// A command on a LAN register takes a few milliseconds: the low buckets
// tell them apart (each bound inclusive), rather than all below the first.
TEST(Metrics, AFewMillisecondsLieInTheirOwnBuckets) {
  Metrics m(Known());
  const long long runs[] = {1, 4, 5, 6, 30};
  for (const long long ms : runs) {
    const std::string id = std::to_string(ms);
    m.Heard(News(id, "a", "goods", JobState::kRunning));
    m.Heard(News(id, "a", "goods", JobState::kSucceeded, milliseconds(ms)));
  }
  const std::string text = m.Text({}, 0);
  const std::pair<const char*, int> buckets[] = {{"0.001", 1}, {"0.002", 1}, {"0.005", 3},
                                                 {"0.01", 4},  {"0.025", 4}, {"0.05", 5}};
  for (const auto& [bound, count] : buckets) {
    const std::string line = std::string("varkel_hub_job_run_seconds_bucket{register=\"a\",operation=\"goods\",le=\"") +
                             bound + "\"} " + std::to_string(count) + "\n";
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

// Where the system tells no resident memory the series is left out, not 0;
// this process's own figures are its real ones.
TEST(Metrics, TheProcessSeriesAreThisProcesssOwn) {
  EXPECT_EQ(Metrics(Known(std::nullopt)).Text({}, 0).find("process_resident_memory_bytes"), std::string::npos);
  const std::string text = Metrics().Text({}, 0);
  const auto at = text.find("\nprocess_resident_memory_bytes ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GT(std::stoull(text.substr(at + 31)), 1u << 20);
  EXPECT_NE(text.find("\nvarkel_hub_build_info{version=\"" VARKEL_VERSION "\"} 1\n"), std::string::npos) << text;
}

// A scrape held to some registers names no other, in any family, and
// keeps every series of the hub as a whole.
TEST(Metrics, AScrapeHeldToSomeRegistersGivesNoSeriesOfAnyOther) {
  Metrics m(Known());  // its resident memory the same in every scrape
  for (const char* id : {"till-1", "till-2"}) {
    m.Heard(News(id, id, "price-list", JobState::kRunning));
    m.Heard(News(id, id, "price-list", JobState::kSucceeded, milliseconds(5)));
  }
  m.Answered(200);
  const std::vector<Metrics::RegisterNow> now = {{"till-1", 1, true}, {"till-2", 0, false}};
  const std::string whole = m.Text(now, 77);
  const auto lines_of = [](const std::string& text, const std::string& register_id) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.find("register=\"" + register_id + "\"") != std::string::npos) lines.push_back(line);
    }
    return lines;
  };
  const auto hub_wide = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.find("register=") == std::string::npos) lines.push_back(line);
    }
    return lines;
  };
  const struct {
    Metrics::Shown shown;
    bool till1;
    bool till2;
  } cases[] = {
      {{}, true, true},
      {[](const std::string&) { return true; }, true, true},
      {[](const std::string& id) { return id == "till-1"; }, true, false},
      {[](const std::string& id) { return id == "till-2"; }, false, true},
      {[](const std::string&) { return false; }, false, false},
  };
  // Each in every family: jobs, run time, queue, reachability.
  ASSERT_GE(lines_of(whole, "till-1").size(), 4U) << whole;
  ASSERT_GE(lines_of(whole, "till-2").size(), 4U) << whole;
  for (const auto& c : cases) {
    const std::string text = m.Text(now, 77, c.shown);
    EXPECT_EQ(lines_of(text, "till-1"), c.till1 ? lines_of(whole, "till-1") : std::vector<std::string>{}) << text;
    EXPECT_EQ(lines_of(text, "till-2"), c.till2 ? lines_of(whole, "till-2") : std::vector<std::string>{}) << text;
    EXPECT_EQ(hub_wide(text), hub_wide(whole));
  }
}

// The text between a family's HELP line and the next family not of the
// desired states; "" when the family is absent.
std::string DesiredFamilies(const std::string& text) {
  const auto from = text.find("# HELP varkel_hub_desired_state ");
  if (from == std::string::npos) return "";
  return text.substr(from, text.find("# HELP varkel_hub_http_responses_total") - from);
}

// Each desired state: a series for every state, 1 for the one it is in;
// what is left to write, absent while unknown; the seconds since it was
// verified, absent while never, none below 0 when the register's time runs ahead of the scrape's.
TEST(Metrics, EachDesiredStateTellsItsStateWhatIsLeftAndSinceWhenVerified) {
  const auto now = std::chrono::system_clock::time_point(milliseconds(1'800'000'000'000));
  const std::vector<Metrics::RegisterNow> registers = {
      {"till-1",
       0,
       true,
       {{"goods", "converged", 0, now - milliseconds(90'500)}, {"barcodes", "failed", 3, std::nullopt}}},
      {"till-2", 0, true, {{"goods", "pending", std::nullopt, std::nullopt}}},
      {"till-3", 1, false, {{"goods", "drifted", 1, now + milliseconds(2'000)}}},
  };
  const std::string text = Metrics(Known()).Text(registers, 0, {}, now);
  const std::string state = "varkel_hub_desired_state{register=\"";
  EXPECT_EQ(
      DesiredFamilies(text),
      "# HELP varkel_hub_desired_state 1 for the state each desired state of a register is in (converged, "
      "pending, applying, failed, drifted), 0 for the others.\n"
      "# TYPE varkel_hub_desired_state gauge\n" +
          state + "till-1\",kind=\"goods\",state=\"converged\"} 1\n" + state +
          "till-1\",kind=\"goods\",state=\"pending\"} 0\n" + state + "till-1\",kind=\"goods\",state=\"applying\"} 0\n" +
          state + "till-1\",kind=\"goods\",state=\"failed\"} 0\n" + state +
          "till-1\",kind=\"goods\",state=\"drifted\"} 0\n" + state +
          "till-1\",kind=\"barcodes\",state=\"converged\"} 0\n" + state +
          "till-1\",kind=\"barcodes\",state=\"pending\"} 0\n" + state +
          "till-1\",kind=\"barcodes\",state=\"applying\"} 0\n" + state +
          "till-1\",kind=\"barcodes\",state=\"failed\"} 1\n" + state +
          "till-1\",kind=\"barcodes\",state=\"drifted\"} 0\n" + state +
          "till-2\",kind=\"goods\",state=\"converged\"} 0\n" + state +
          "till-2\",kind=\"goods\",state=\"pending\"} 1\n" + state + "till-2\",kind=\"goods\",state=\"applying\"} 0\n" +
          state + "till-2\",kind=\"goods\",state=\"failed\"} 0\n" + state +
          "till-2\",kind=\"goods\",state=\"drifted\"} 0\n" + state +
          "till-3\",kind=\"goods\",state=\"converged\"} 0\n" + state +
          "till-3\",kind=\"goods\",state=\"pending\"} 0\n" + state + "till-3\",kind=\"goods\",state=\"applying\"} 0\n" +
          state + "till-3\",kind=\"goods\",state=\"failed\"} 0\n" + state +
          "till-3\",kind=\"goods\",state=\"drifted\"} 1\n"
          "# HELP varkel_hub_desired_pending_items Items the register does not yet hold as its desired state "
          "has them: to add, change or delete; absent while unknown.\n"
          "# TYPE varkel_hub_desired_pending_items gauge\n"
          "varkel_hub_desired_pending_items{register=\"till-1\",kind=\"goods\"} 0\n"
          "varkel_hub_desired_pending_items{register=\"till-1\",kind=\"barcodes\"} 3\n"
          "varkel_hub_desired_pending_items{register=\"till-3\",kind=\"goods\"} 1\n"
          "# HELP varkel_hub_desired_seconds_since_verified Seconds since the register was last found holding "
          "its desired state; absent while never.\n"
          "# TYPE varkel_hub_desired_seconds_since_verified gauge\n"
          "varkel_hub_desired_seconds_since_verified{register=\"till-1\",kind=\"goods\"} 90.500\n"
          "varkel_hub_desired_seconds_since_verified{register=\"till-3\",kind=\"goods\"} 0.000\n");
  // The families come after the registers' own and before the hub's.
  EXPECT_LT(text.find("varkel_hub_register_reachable{"), text.find("varkel_hub_desired_state{")) << text;
}

// A scrape held to some registers names no other's desired states, and a
// scrape that shows none holding one is the scrape of a hub without them.
TEST(Metrics, ADesiredStateIsToldOnlyToAScrapeShownItsRegister) {
  Metrics m(Known());
  const auto now = std::chrono::system_clock::time_point(milliseconds(1'800'000'000'000));
  const std::vector<Metrics::RegisterNow> plain = {{"till-1", 0, true, {}}, {"till-2", 0, true, {}}};
  std::vector<Metrics::RegisterNow> held = plain;
  held[0].desired = {{"goods", "pending", 4, std::nullopt}};
  const auto only = [](const char* id) { return Metrics::Shown([id](const std::string& r) { return r == id; }); };
  const struct {
    Metrics::Shown shown;
    bool told;
  } cases[] = {{{}, true}, {only("till-1"), true}, {only("till-2"), false}, {only("till-9"), false}};
  for (const auto& c : cases) {
    const std::string text = m.Text(held, 5, c.shown, now);
    if (c.told) {
      EXPECT_NE(text.find("varkel_hub_desired_state{register=\"till-1\",kind=\"goods\",state=\"pending\"} 1\n"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("varkel_hub_desired_pending_items{register=\"till-1\",kind=\"goods\"} 4\n"),
                std::string::npos)
          << text;
      EXPECT_EQ(text.find("varkel_hub_desired_seconds_since_verified{"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, m.Text(plain, 5, c.shown, now));
      EXPECT_EQ(text.find("varkel_hub_desired"), std::string::npos) << text;
    }
  }
}

TEST(Metrics, LabelValuesAreEscaped) {
  EXPECT_EQ(EscapeLabel("till-1.a_b"), "till-1.a_b");
  EXPECT_EQ(EscapeLabel("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
  Metrics m;
  EXPECT_NE(m.Text({{"a\"b", 0, true}}, 0).find("varkel_hub_queue_length{register=\"a\\\"b\"} 0\n"), std::string::npos);
}

}  // namespace
}  // namespace varkel::hub
