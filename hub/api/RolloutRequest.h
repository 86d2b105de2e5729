// A request for a rollout (POST /api/v1/rollouts) taken apart and checked
// against the settings before anything is recorded: the registers named
// and those of the group, each once and known, the canary one of them.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>

#include "store/RolloutRecords.h"
#include "base/Settings.h"

namespace varkel::hub {

// `desired_of` makes the desired state of the goods as a sync takes it,
// refusing (HubError) what a sync would. Throws HubError: 400 for a body
// that is not a rollout, 404 for a register or group the settings do not
// know.
using DesiredOfGoods = std::function<nlohmann::json(const nlohmann::json& goods, bool delete_missing)>;
Rollout ParseRolloutRequest(const nlohmann::json& body, const Settings& settings, const DesiredOfGoods& desired_of);

}  // namespace varkel::hub
