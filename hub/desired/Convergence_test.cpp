#include "desired/Convergence.h"

#include <gtest/gtest.h>

namespace varkel::hub {
namespace {

using State = DesiredStateName;
using std::chrono::minutes;
using std::chrono::seconds;

const Job::Time kNow{std::chrono::hours(1000)};

Standing At(State state, std::string reason, int attempts, std::optional<Job::Time> next = std::nullopt) {
  return Standing{state, std::move(reason), attempts, next};
}

Happened Tick(bool idle, bool scan_due = false) {
  Happened h;
  h.event = DesiredEvent::kTick;
  h.lane_idle = idle;
  h.scan_due = scan_due;
  return h;
}
Happened Ended(DesiredEvent event, bool succeeded, std::string failure = "", bool differs = false,
               bool enforce = false) {
  Happened h;
  h.event = event;
  h.succeeded = succeeded;
  h.failure = std::move(failure);
  h.differs = differs;
  h.enforce = enforce;
  return h;
}
Happened Event(DesiredEvent event) { return On(event); }

struct Case {
  const char* name;
  Standing from;
  Happened happened;
  Standing to;
  DesiredAction act = DesiredAction::kNone;
  bool verified = false;
  bool enforced = false;
};

TEST(Convergence, DecidesEachCase) {
  const auto apply = DesiredEvent::kApplyEnded;
  const auto scan = DesiredEvent::kScanEnded;
  const Case cases[] = {
      {"a new version is pending whatever it was", At(State::kFailed, "register_refused", 3), Event(DesiredEvent::kSet),
       At(State::kPending, "new", 0)},
      {"a retry clears a back-off", At(State::kPending, "retry_wait", 2, kNow + minutes(1)), Event(DesiredEvent::kSet),
       At(State::kPending, "new", 0)},
      {"due on an idle lane: applied", At(State::kPending, "new", 0), Tick(true), At(State::kApplying, "", 1),
       DesiredAction::kApply},
      {"due behind other jobs: queued, not applied", At(State::kPending, "new", 0), Tick(false),
       At(State::kPending, "queued", 0)},
      {"queued, then the lane is idle", At(State::kPending, "queued", 2), Tick(true), At(State::kApplying, "", 3),
       DesiredAction::kApply},
      {"not yet due: waits", At(State::kPending, "unreachable", 1, kNow + seconds(1)), Tick(true),
       At(State::kPending, "unreachable", 1, kNow + seconds(1))},
      {"due to the instant", At(State::kPending, "retry_wait", 1, kNow), Tick(true), At(State::kApplying, "", 2),
       DesiredAction::kApply},
      {"verified: converged", At(State::kApplying, "", 2), Ended(apply, true), At(State::kConverged, "", 2),
       DesiredAction::kNone, true},
      {"unreachable: waits 30 s", At(State::kApplying, "", 1), Ended(apply, false, "register_unreachable"),
       At(State::kPending, "unreachable", 1, kNow + seconds(30))},
      {"no answer is unreachable, the wait doubled", At(State::kApplying, "", 2),
       Ended(apply, false, "register_no_answer"), At(State::kPending, "unreachable", 2, kNow + seconds(60))},
      {"interrupted by a stop of the hub may pass", At(State::kApplying, "", 1), Ended(apply, false, "interrupted"),
       At(State::kPending, "retry_wait", 1, kNow + seconds(30))},
      {"the tool's own failure may pass", At(State::kApplying, "", 3), Ended(apply, false, "tool_failed"),
       At(State::kPending, "retry_wait", 3, kNow + seconds(120))},
      {"a full queue may pass", At(State::kApplying, "", 1), Ended(apply, false, "queue_full"),
       At(State::kPending, "retry_wait", 1, kNow + seconds(30))},
      {"a stopping hub may pass", At(State::kApplying, "", 1), Ended(apply, false, "stopping"),
       At(State::kPending, "retry_wait", 1, kNow + seconds(30))},
      {"cancelled may pass", At(State::kApplying, "", 1), Ended(apply, false, "cancelled"),
       At(State::kPending, "retry_wait", 1, kNow + seconds(30))},
      {"the back-off stops at 15 min", At(State::kApplying, "", 12), Ended(apply, false, "register_unreachable"),
       At(State::kPending, "unreachable", 12, kNow + minutes(15))},
      {"a refused line fails it", At(State::kApplying, "", 1), Ended(apply, false, "register_refused"),
       At(State::kFailed, "register_refused", 1)},
      {"a bad request fails it", At(State::kApplying, "", 1), Ended(apply, false, "bad_request"),
       At(State::kFailed, "bad_request", 1)},
      {"a verify mismatch fails it", At(State::kApplying, "", 2), Ended(apply, false, "verify_mismatch"),
       At(State::kFailed, "verify_mismatch", 2)},
      {"settings that do not suit fail it", At(State::kApplying, "", 1), Ended(apply, false, "settings"),
       At(State::kFailed, "settings", 1)},
      {"a register no longer known fails it", At(State::kApplying, "", 1), Ended(apply, false, "unknown_register"),
       At(State::kFailed, "unknown_register", 1)},
      {"failed stays failed on a tick", At(State::kFailed, "register_refused", 1), Tick(true),
       At(State::kFailed, "register_refused", 1)},
      {"an end when no attempt is on changes nothing", At(State::kPending, "new", 0),
       Ended(apply, false, "register_refused"), At(State::kPending, "new", 0)},
      {"seen reachable: the next attempt now", At(State::kPending, "unreachable", 4, kNow + minutes(8)),
       Event(DesiredEvent::kSeenReachable), At(State::kPending, "unreachable", 4, kNow)},
      {"seen reachable: a new one stays as it is", At(State::kPending, "new", 0), Event(DesiredEvent::kSeenReachable),
       At(State::kPending, "new", 0)},
      {"seen reachable: failed stays failed", At(State::kFailed, "register_refused", 1),
       Event(DesiredEvent::kSeenReachable), At(State::kFailed, "register_refused", 1)},
      {"the hub's start: the next attempt now", At(State::kPending, "retry_wait", 2, kNow + minutes(1)),
       Event(DesiredEvent::kStart), At(State::kPending, "retry_wait", 2, kNow)},
      {"the hub's start: converged stays as it is", At(State::kConverged, "", 1), Event(DesiredEvent::kStart),
       At(State::kConverged, "", 1)},
      {"converged, a scan due on an idle lane", At(State::kConverged, "", 1), Tick(true, true),
       At(State::kConverged, "", 1), DesiredAction::kScan},
      {"converged, a scan due on a busy lane: later", At(State::kConverged, "", 1), Tick(false, true),
       At(State::kConverged, "", 1)},
      {"drifted, a scan due", At(State::kDrifted, "drift_found", 1), Tick(true, true),
       At(State::kDrifted, "drift_found", 1), DesiredAction::kScan},
      {"pending: no scan", At(State::kPending, "unreachable", 1, kNow + minutes(1)), Tick(true, true),
       At(State::kPending, "unreachable", 1, kNow + minutes(1))},
      {"a scan finds nothing: verified", At(State::kConverged, "", 1), Ended(scan, true), At(State::kConverged, "", 1),
       DesiredAction::kNone, true},
      {"a scan of a drifted one finds it back", At(State::kDrifted, "drift_found", 1), Ended(scan, true),
       At(State::kConverged, "", 1), DesiredAction::kNone, true},
      {"drift under report", At(State::kConverged, "", 1), Ended(scan, true, "", true, false),
       At(State::kDrifted, "drift_found", 1)},
      {"drift under enforce: put back", At(State::kConverged, "", 1), Ended(scan, true, "", true, true),
       At(State::kPending, "new", 0), DesiredAction::kNone, false, true},
      {"a scan that failed tells nothing", At(State::kConverged, "", 1), Ended(scan, false, "register_unreachable"),
       At(State::kConverged, "", 1)},
      {"a scan while applying tells nothing", At(State::kApplying, "", 1), Ended(scan, true, "", true),
       At(State::kApplying, "", 1)},
      {"a scan while failed tells nothing", At(State::kFailed, "register_refused", 1),
       Ended(scan, true, "", true, true), At(State::kFailed, "register_refused", 1)},
  };
  for (const Case& c : cases) {
    const Decision d = Decide(c.from, c.happened, kNow);
    EXPECT_EQ(NameOf(d.next.state), std::string(NameOf(c.to.state))) << c.name;
    EXPECT_EQ(d.next.reason, c.to.reason) << c.name;
    EXPECT_EQ(d.next.attempts, c.to.attempts) << c.name;
    EXPECT_EQ(d.next.next_attempt, c.to.next_attempt) << c.name;
    EXPECT_EQ(d.act, c.act) << c.name;
    EXPECT_EQ(d.verified, c.verified) << c.name;
    EXPECT_EQ(d.enforced, c.enforced) << c.name;
  }
}

TEST(Convergence, TheBackOffDoublesFrom30SecondsTo15Minutes) {
  const std::pair<int, long> waits[] = {{0, 30}, {1, 30}, {2, 60}, {3, 120}, {4, 240}, {5, 480}, {6, 900}, {50, 900}};
  for (const auto& [attempts, wait] : waits) EXPECT_EQ(BackOff(attempts).count(), wait) << attempts;
}

}  // namespace
}  // namespace varkel::hub
