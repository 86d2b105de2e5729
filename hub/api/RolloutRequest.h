// A request for a rollout (POST /api/v1/rollouts) taken apart and checked
// against the settings before anything is recorded (`"desired": true`
// makes it set each register's desired state rather than apply once): the registers named
// and those of the group, each once and known, the canary one of them;
// each name held to the caller's rights before it is looked up, so that a
// name outside them is refused alike whether the settings know it or not.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "store/RolloutRecords.h"
#include "base/Settings.h"

namespace varkel::hub {

// The caller's rights over the names a rollout's body gives, each asked
// before the name is looked up and throwing to refuse it: `named` with each
// register named, `grouped` with each group and its registers (null when
// the settings know no such group). Either may be empty: no check.
struct RolloutRights {
  std::function<void(const std::string& register_id)> named;
  std::function<void(const std::string& group, const std::vector<std::string>* registers)> grouped;
};

// `desired_of` makes the desired state of the goods as a sync takes it,
// refusing (HubError) what a sync would. Throws HubError: 400 for a body
// that is not a rollout, 404 for a register or group the settings do not
// know (and `rights` lets through), or what `rights` throws.
using DesiredOfGoods = std::function<nlohmann::json(const nlohmann::json& goods, bool delete_missing)>;
Rollout ParseRolloutRequest(const nlohmann::json& body, const Settings& settings, const DesiredOfGoods& desired_of,
                            const RolloutRights& rights = {});

}  // namespace varkel::hub
