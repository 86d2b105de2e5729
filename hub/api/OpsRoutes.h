// The routes the operators watch: the health (200 or 503 with what is wrong)
// and the metrics in Prometheus' text format, each register's queue and
// reach taken as it is now, those of the registers the token may read.
#pragma once

#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "ops/Metrics.h"
#include "security/Security.h"

namespace varkel::hub {

void AddOpsRoutes(HttpServer& server, Hub& hub, const Gate& gate, const Metrics& metrics);

}  // namespace varkel::hub
