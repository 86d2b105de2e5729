// The routes of jobs: the newest jobs (?limit, ?register), one job (now or,
// with ?wait=N, once it has finished) and a finished read-out's exchange
// file. A token sees the jobs of the registers it may read, and its own.
#pragma once

#include "api/Submitter.h"
#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "security/Security.h"

namespace varkel::hub {

void AddJobRoutes(HttpServer& server, Hub& hub, const Gate& gate, const Submitter& submitter);

}  // namespace varkel::hub
