#include "rollouts/RolloutHost.h"

#include "base/Refused.h"
#include "store/SyncRecords.h"

namespace varkel::hub {

using nlohmann::json;

std::string HubRolloutHost::SubmitApply(const Rollout& rollout, const std::string& register_id) {
  const Hub::Submitted submitted = hub_.Submit(register_id, apply_, request_(rollout.desired), 0, std::nullopt,
                                               Hub::Origin{rollout.caller, rollout.id});
  return submitted.job["id"].get<std::string>();
}

std::optional<RolloutJob> HubRolloutHost::JobOf(const std::string& job_id) {
  const auto job = hub_.JobNow(job_id);
  if (!job) return std::nullopt;
  return RolloutJobOf(*job);
}

std::optional<std::string> HubRolloutHost::SnapshotOf(const std::string& register_id, const std::string& job_id) {
  for (const Snapshot& snapshot : Snapshots(hub_.Records(), register_id)) {
    if (snapshot.job == job_id) return snapshot.id;
  }
  return std::nullopt;
}

bool HubRolloutHost::Cancel(const std::string& job_id) {
  return hub_.CancelQueued(job_id, "the rollout stopped after a failure before this register's turn came");
}

std::optional<std::string> HubRolloutHost::JobFor(const std::string& rollout, const std::string& register_id) {
  // Looked for only when the hub went between a submit and its record: the
  // job is then among the register's newest.
  for (const json& job : hub_.RecentJobs(500, register_id)) {
    if (job["rollout"] == rollout && job["operation"] == apply_.operation) return job["id"].get<std::string>();
  }
  return std::nullopt;
}

DesiredRecord HubRolloutHost::SetDesired(const Rollout& rollout, const std::string& register_id) {
  if (!desired_.set || !desired_.find) {
    throw Refused("desired_unavailable", "this hub keeps no desired states");
  }
  // The rollout changes the list, not how the register's drift is met.
  const auto held = desired_.find(register_id);
  return desired_.set(register_id, rollout.desired, held && held->enforce, rollout.id);
}

std::optional<DesiredRecord> HubRolloutHost::DesiredOf(const std::string& register_id) {
  if (!desired_.find) return std::nullopt;
  return desired_.find(register_id);
}

}  // namespace varkel::hub
