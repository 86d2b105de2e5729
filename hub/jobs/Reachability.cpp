#include "jobs/Reachability.h"

namespace varkel::hub {

using nlohmann::json;

void Reachability::Heard(bool now_reachable, Job::Time when, Source from) {
  if (reachable != now_reachable) since = when;
  reachable = now_reachable;
  checked = when;
  source = from;
}

json Reachability::ToJson() const {
  if (!reachable) return {{"reachable", nullptr}, {"checked", nullptr}, {"since", nullptr}, {"source", nullptr}};
  return {{"reachable", *reachable},
          {"checked", IsoTime(checked)},
          {"since", IsoTime(since)},
          {"source", source == Source::kProbe ? "probe" : "command"}};
}

std::optional<bool> ReachedBy(const Job& job) {
  if (job.state == JobState::kSucceeded) return true;
  if (job.state != JobState::kFailed || !job.failure) return std::nullopt;
  if (*job.failure == FailureKind::kRefused) return true;
  if (*job.failure == FailureKind::kUnreachable) return false;
  return std::nullopt;
}

}  // namespace varkel::hub
