// The HTTP routes of rollouts: start one (201 and the rollout), list them,
// show one, and for a rollout's registers queue a drift check each or a
// restore each from the snapshot its sync took (202 and the jobs), through
// the edge's one submit (Idempotency-Key, ?wait=N) as a command is. A
// rollout spans registers: a token sees one only when it may read every one
// of them, and starts or restores one only when it may also write goods to
// every one of them.
#pragma once

#include <nlohmann/json.hpp>

#include "api/Submitter.h"
#include "desired/Reconciler.h"
#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "rollouts/Rollouts.h"
#include "security/Security.h"

namespace varkel::hub {

// `desired`: the hub's reconciler, when it has one: a restore of a rollout
// that set desired states stops converging on the rollout's list first.
void AddRolloutRoutes(HttpServer& server, Hub& hub, Rollouts& rollouts, const Gate& gate, const Submitter& submitter,
                      Reconciler* desired = nullptr);

// A goods sync's request for a desired state, as the sync takes it.
ToolRequest SyncRequestOf(const nlohmann::json& desired);

}  // namespace varkel::hub
