// The HTTP routes of goods and barcodes sync on a register: sync (preview or
// apply), its snapshots and their restore, and the drift check. Each sync,
// restore and drift is a job, queued through the edge's one submit (Submitter.h) (202,
// ?wait=N, Idempotency-Key); the desired state is checked whole before the
// job is made. Every one of them reads the register and shows what it
// holds, so each needs the token's `read` on it; an apply or a restore's
// apply needs the right to write its kind of data as well.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "api/Submitter.h"
#include "http/HttpServer.h"
#include "jobs/Hub.h"

namespace varkel::hub {

void AddSyncRoutes(HttpServer& server, Hub& hub, const Submitter& submitter);

}  // namespace varkel::hub
