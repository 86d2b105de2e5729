// What the reconciler decides for one desired state, as a pure function of
// where it stands, what happened and the time: its next state, why, the
// attempts of this version, when the next attempt is due, and what to do
// now. Nothing here reads the journal, the hub or the clock.
//
// A new or retried desired state is pending ("new"); a pending one whose
// attempt is due is applied once its register's lane is idle (else it is
// "queued" behind the other jobs). An apply that verified converges it. A
// failure that retrying will not mend (MayPass false: a line the register
// refuses, a bad request, a verify mismatch, settings that do not suit the
// register, a register no longer in the settings) fails it, with no
// further attempt until the desired state changes or is retried. Any other
// failure (unreachable, no answer, the tool's own failure, interrupted or
// cancelled by a stop of the hub, a full queue, a stopping hub, a journal
// that records nothing now) leaves it pending with a back-off of 30 s
// doubling to 15 min; seeing the register reachable again makes the next
// attempt due at once, and so does the hub's start. A drift scan that finds a difference makes a
// converged state drifted under "report", and pending again under
// "enforce" (the enforcement to be recorded); one that finds none makes it
// converged, verified.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "model/Job.h"
#include "store/DesiredRecords.h"

namespace varkel::hub {

// Where a desired state's convergence stands.
struct Standing {
  DesiredStateName state = DesiredStateName::kPending;
  std::string reason;
  int attempts = 0;
  std::optional<Job::Time> next_attempt;

  bool operator==(const Standing&) const = default;
};

enum class DesiredEvent {
  kSet,            // a new version, or a retry
  kTick,           // a look at the register's lane
  kSeenReachable,  // the register was seen reachable after it was not
  kStart,          // the hub's first look at it in this life
  kApplyEnded,     // the attempt's job ended (or its submit was refused)
  kScanEnded,      // a drift scan of the register ended
};

struct Happened {
  DesiredEvent event = DesiredEvent::kTick;
  // kTick: the register has no job queued or running; a drift scan is due.
  bool lane_idle = true;
  bool scan_due = false;
  // kApplyEnded, kScanEnded: how the job ended, its kind of failure (or
  // the submit's refusal) when it failed.
  bool succeeded = false;
  std::string failure;
  // kScanEnded: the scan found the register differing; the policy.
  bool differs = false;
  bool enforce = false;
};

// What happened, with nothing else said of it.
inline Happened On(DesiredEvent event) {
  Happened happened;
  happened.event = event;
  return happened;
}

enum class DesiredAction { kNone, kApply, kScan };

struct Decision {
  Standing next;
  DesiredAction act = DesiredAction::kNone;
  bool verified = false;  // the register was found holding it now
  bool enforced = false;  // a drift found is being put back
};

Decision Decide(const Standing& now_standing, const Happened& happened, Job::Time now);

// Whether a failure of this kind may pass by itself.
bool MayPass(const std::string& failure);
// The wait after the `attempts`-th attempt failed: 30 s doubling, at most 15 min.
std::chrono::seconds BackOff(int attempts);

}  // namespace varkel::hub
