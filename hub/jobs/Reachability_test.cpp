#include "jobs/Reachability.h"

#include <gtest/gtest.h>

namespace varkel::hub {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// `since` moves only when the answer changes; `checked` with every answer.
TEST(Reachability, SinceIsTheLastChange) {
  Reachability r;
  EXPECT_EQ(r.ToJson(), json::parse(R"({"reachable": null, "checked": null, "since": null, "source": null})"));
  const Job::Time t0{seconds(1'800'000'000)};
  r.Heard(true, t0, Reachability::Source::kProbe);
  r.Heard(true, t0 + seconds(60), Reachability::Source::kCommand);
  EXPECT_EQ(r.ToJson(), (json{{"reachable", true},
                              {"checked", "2027-01-15T08:01:00.000Z"},
                              {"since", "2027-01-15T08:00:00.000Z"},
                              {"source", "command"}}));
  r.Heard(false, t0 + seconds(120), Reachability::Source::kProbe);
  EXPECT_EQ(r.ToJson(), (json{{"reachable", false},
                              {"checked", "2027-01-15T08:02:00.000Z"},
                              {"since", "2027-01-15T08:02:00.000Z"},
                              {"source", "probe"}}));
}

// Only an outcome that shows the register answered, or could not be
// reached, says anything of it.
TEST(Reachability, AJobTellsOnlyWhatItsOutcomeShows) {
  struct Case {
    JobState state;
    std::optional<FailureKind> failure;
    std::optional<bool> reached;
  };
  const Case cases[] = {
      {JobState::kSucceeded, std::nullopt, true},
      {JobState::kFailed, FailureKind::kRefused, true},
      {JobState::kFailed, FailureKind::kUnreachable, false},
      {JobState::kFailed, FailureKind::kNoAnswer, std::nullopt},
      {JobState::kFailed, FailureKind::kToolFailed, std::nullopt},
      {JobState::kFailed, FailureKind::kSettings, std::nullopt},
      {JobState::kFailed, FailureKind::kBadRequest, std::nullopt},
      {JobState::kFailed, FailureKind::kCancelled, std::nullopt},
      {JobState::kRunning, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Job job;
    job.state = c.state;
    job.failure = c.failure;
    EXPECT_EQ(ReachedBy(job), c.reached) << StateName(c.state) << " " << (c.failure ? KindName(*c.failure) : "");
  }
}

}  // namespace
}  // namespace varkel::hub
