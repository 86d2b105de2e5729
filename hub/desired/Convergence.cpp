#include "desired/Convergence.h"

#include <algorithm>

namespace varkel::hub {
namespace {

using State = DesiredStateName;

bool Due(const Standing& s, Job::Time now) { return !s.next_attempt || *s.next_attempt <= now; }

Decision ApplyEnded(const Standing& s, const Happened& h, Job::Time now) {
  Decision d{s};
  // An end that comes when no attempt is on (a version set meanwhile) is
  // not this version's.
  if (s.state != State::kApplying) return d;
  d.next.next_attempt.reset();
  if (h.succeeded) {
    d.next.state = State::kConverged;
    d.next.reason.clear();
    d.verified = true;
  } else if (MayPass(h.failure)) {
    d.next.state = State::kPending;
    d.next.reason =
        h.failure == "register_unreachable" || h.failure == "register_no_answer" ? "unreachable" : "retry_wait";
    d.next.next_attempt = now + BackOff(s.attempts);
  } else {
    d.next.state = State::kFailed;
    d.next.reason = h.failure.empty() ? "failed" : h.failure;
  }
  return d;
}

Decision ScanEnded(const Standing& s, const Happened& h) {
  Decision d{s};
  if ((s.state != State::kConverged && s.state != State::kDrifted) || !h.succeeded) return d;
  if (!h.differs) {
    d.next.state = State::kConverged;
    d.next.reason.clear();
    d.verified = true;
  } else if (h.enforce) {
    d.next = Standing{State::kPending, "new", 0, std::nullopt};
    d.enforced = true;
  } else {
    d.next.state = State::kDrifted;
    d.next.reason = "drift_found";
  }
  return d;
}

Decision Tick(const Standing& s, const Happened& h, Job::Time now) {
  Decision d{s};
  if (s.state == State::kConverged || s.state == State::kDrifted) {
    if (h.scan_due && h.lane_idle) d.act = DesiredAction::kScan;
    return d;
  }
  if (s.state != State::kPending || !Due(s, now)) return d;
  if (!h.lane_idle) {
    d.next.reason = "queued";
    return d;
  }
  d.next = Standing{State::kApplying, "", s.attempts + 1, std::nullopt};
  d.act = DesiredAction::kApply;
  return d;
}

}  // namespace

bool MayPass(const std::string& failure) {
  for (const char* lasting :
       {"bad_request", "register_refused", "verify_mismatch", "settings", "unknown_register", "failed", ""}) {
    if (failure == lasting) return false;
  }
  return true;
}

std::chrono::seconds BackOff(int attempts) {
  constexpr std::chrono::seconds kFirst{30};
  constexpr std::chrono::seconds kMost{15 * 60};
  std::chrono::seconds wait = kFirst;
  for (int i = 1; i < attempts && wait < kMost; ++i) wait *= 2;
  return std::min(wait, kMost);
}

Decision Decide(const Standing& s, const Happened& h, Job::Time now) {
  switch (h.event) {
    case DesiredEvent::kSet: return Decision{Standing{State::kPending, "new", 0, std::nullopt}};
    case DesiredEvent::kTick: return Tick(s, h, now);
    case DesiredEvent::kSeenReachable:
    case DesiredEvent::kStart: {
      Decision d{s};
      if (s.state == State::kPending && s.next_attempt) d.next.next_attempt = now;
      return d;
    }
    case DesiredEvent::kApplyEnded: return ApplyEnded(s, h, now);
    case DesiredEvent::kScanEnded: return ScanEnded(s, h);
  }
  return Decision{s};
}

}  // namespace varkel::hub
