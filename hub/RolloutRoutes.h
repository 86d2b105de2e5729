// The HTTP routes of rollouts: start one (201 and the rollout), list them,
// show one, and for a rollout's registers queue a drift check each or a
// restore each from the snapshot its sync took (202 and the jobs).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>

#include "HttpServer.h"
#include "Hub.h"
#include "Rollouts.h"

namespace varkel::hub {

struct RolloutRouteKit {
  std::function<void(HttpResponse&, int, const nlohmann::json&)> send;
  // A list's length from the request's `limit`.
  std::function<size_t(const HttpRequest&)> limit;
  // The name of who asks ("" when the hub has no tokens).
  std::function<std::string(const HttpRequest&)> caller;
};

void AddRolloutRoutes(HttpServer& server, Hub& hub, Rollouts& rollouts, const RolloutRouteKit& kit);

// A goods sync's request for a desired state, as the sync takes it.
ToolRequest SyncRequestOf(const nlohmann::json& desired);

}  // namespace varkel::hub
