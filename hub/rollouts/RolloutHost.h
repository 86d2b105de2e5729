// The rollouts' way to the hub: a register's sync is a job like any other,
// submitted to the register's own queue with the rollout's name and caller,
// and its state is the job's resource. A rollout that sets desired states
// sets them through the hub's reconciler, once one is given (Follow).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "jobs/Hub.h"
#include "rollouts/Rollouts.h"

namespace varkel::hub {

class HubRolloutHost : public RolloutHost {
 public:
  // `apply` is the sync that applies a desired state; `request` makes its
  // request from a rollout's desired state.
  HubRolloutHost(Hub& hub, const Command& apply, std::function<ToolRequest(const nlohmann::json& desired)> request)
      : hub_(hub), apply_(apply), request_(std::move(request)) {}

  std::string SubmitApply(const Rollout& rollout, const std::string& register_id) override;
  std::optional<RolloutJob> JobOf(const std::string& job_id) override;
  std::optional<std::string> SnapshotOf(const std::string& register_id, const std::string& job_id) override;
  bool Cancel(const std::string& job_id) override;
  std::optional<std::string> JobFor(const std::string& rollout, const std::string& register_id) override;
  DesiredRecord SetDesired(const Rollout& rollout, const std::string& register_id) override;
  std::optional<DesiredRecord> DesiredOf(const std::string& register_id) override;

  // The reconciler's ways to set and find a register's desired goods state
  // (`set` as Reconciler::Set takes them, its caller the rollout's id).
  // Without them a rollout that sets desired states fails each register
  // with `desired_unavailable`.
  struct DesiredWays {
    std::function<DesiredRecord(const std::string& register_id, const nlohmann::json& body, bool enforce,
                                const std::string& caller)>
        set;
    std::function<std::optional<DesiredRecord>(const std::string& register_id)> find;
  };
  void Follow(DesiredWays ways) { desired_ = std::move(ways); }

 private:
  Hub& hub_;
  Command apply_;
  std::function<ToolRequest(const nlohmann::json&)> request_;
  DesiredWays desired_;
};

}  // namespace varkel::hub
