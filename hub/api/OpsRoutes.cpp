#include "api/OpsRoutes.h"

#include <optional>
#include <vector>

#include "api/Requests.h"
#include "ops/Health.h"

namespace varkel::hub {

using nlohmann::json;

void AddOpsRoutes(HttpServer& s, Hub& hub, const Metrics& metrics) {
  s.Route("GET", "/api/v1/health", [&hub](const HttpRequest&, HttpResponse& res) {
    const HealthAnswer health = HealthOf(hub.JournalFault(), hub.Registers());
    SendJson(res, HealthStatus(health), health.body);
  });
  s.Route("GET", "/metrics", [&hub, &metrics](const HttpRequest&, HttpResponse& res) {
    std::vector<Metrics::RegisterNow> now;
    for (const json& r : hub.Registers()) {
      const json& reachable = r["reachability"]["reachable"];
      now.push_back({r["id"], r["queue_length"],
                     reachable.is_boolean() ? std::optional<bool>(reachable.get<bool>()) : std::nullopt});
    }
    res.SetContent(metrics.Text(now, hub.JournalBytes()), "text/plain; version=0.0.4; charset=utf-8");
  });
}

}  // namespace varkel::hub
