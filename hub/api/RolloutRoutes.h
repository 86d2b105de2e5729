// The HTTP routes of rollouts: start one (201 and the rollout), list them,
// show one, and for a rollout's registers queue a drift check each or a
// restore each from the snapshot its sync took (202 and the jobs). A
// rollout spans registers: a token sees one only when it may read every one
// of them, and starts or restores one only when it may also write goods to
// every one of them.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>

#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "rollouts/Rollouts.h"

namespace varkel::hub {

struct RolloutRouteKit {
  std::function<void(HttpResponse&, int, const nlohmann::json&)> send;
  // A list's length from the request's `limit`.
  std::function<size_t(const HttpRequest&)> limit;
  // The name of who asks ("" when the hub has no tokens).
  std::function<std::string(const HttpRequest&)> caller;
  // Whether the request's token may do the operation on the register; and
  // the same as a refusal (403 `forbidden`).
  std::function<bool(const HttpRequest&, const std::string& register_id, Operation)> allows;
  std::function<void(const HttpRequest&, const std::string& register_id, Operation)> require;
};

void AddRolloutRoutes(HttpServer& server, Hub& hub, Rollouts& rollouts, const RolloutRouteKit& kit);

// A goods sync's request for a desired state, as the sync takes it.
ToolRequest SyncRequestOf(const nlohmann::json& desired);

}  // namespace varkel::hub
