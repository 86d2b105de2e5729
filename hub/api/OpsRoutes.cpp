#include "api/OpsRoutes.h"

#include <optional>
#include <vector>

#include "api/Requests.h"
#include "ops/Health.h"

namespace varkel::hub {

using nlohmann::json;

void AddOpsRoutes(HttpServer& s, Hub& hub, const Gate& gate, const Metrics& metrics, DesiredOf desired) {
  s.Route("GET", "/api/v1/health", [&hub](const HttpRequest&, HttpResponse& res) {
    const HealthAnswer health = HealthOf(hub.JournalFault(), hub.Registers());
    SendJson(res, HealthStatus(health), health.body);
  });
  // A token learns nothing of the registers it may not read, here either.
  s.Route("GET", "/metrics", [&hub, &gate, &metrics, desired](const HttpRequest& req, HttpResponse& res) {
    std::vector<Metrics::RegisterNow> now;
    for (const json& r : hub.Registers()) {
      const json& reachable = r["reachability"]["reachable"];
      now.push_back({r["id"], r["queue_length"],
                     reachable.is_boolean() ? std::optional<bool>(reachable.get<bool>()) : std::nullopt});
      if (desired) now.back().desired = desired(now.back().id);
    }
    const std::string authorization = req.Header("Authorization");
    const auto readable = [&gate, &authorization](const std::string& register_id) {
      return gate.Allows(authorization, register_id, Operation::kRead);
    };
    res.SetContent(metrics.Text(now, hub.JournalBytes(), readable), "text/plain; version=0.0.4; charset=utf-8");
  });
}

}  // namespace varkel::hub
