// The routes the operators watch: the health (200 or 503 with what is wrong)
// and the metrics in Prometheus' text format, each register's queue, reach
// and desired states taken as they are now, those of the registers the
// token may read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "ops/Metrics.h"
#include "security/Security.h"

namespace varkel::hub {

// A register's desired states as they stand, from whatever keeps them;
// left empty, the scrape tells of none.
using DesiredOf = std::function<std::vector<Metrics::DesiredNow>(const std::string& register_id)>;

void AddOpsRoutes(HttpServer& server, Hub& hub, const Gate& gate, const Metrics& metrics, DesiredOf desired = {});

}  // namespace varkel::hub
