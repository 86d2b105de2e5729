// The HTTP routes of goods and barcodes sync on a register: sync (preview or
// apply), its snapshots (each with its exchange file, byte for byte) and
// their restore, and the drift check. Each sync,
// restore and drift is a job, queued through the edge's one submit (Submitter.h) (202,
// ?wait=N, Idempotency-Key); the desired state is checked whole before the
// job is made. Every one of them reads the register and shows what it
// holds, so each needs the token's `read` on it; an apply or a restore's
// apply needs the right to write its kind of data as well.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/Submitter.h"
#include "http/HttpServer.h"
#include "jobs/Hub.h"

namespace varkel::hub {

void AddSyncRoutes(HttpServer& server, Hub& hub, const Submitter& submitter);

// The basis a sync, a restore or a rollout asks for in its query
// (`basis=known|register`), put into its desired state as "basis"; nothing
// when it asks for none (the sync then takes the known state when the hub
// holds one). Throws HubError 400 `bad_request` for another value, 409
// `no_known_state` for the known basis of a register (of `registers`) whose
// known state the hub does not hold.
void PutBasis(const HttpRequest& req, Hub& hub, const std::string& kind, const std::vector<std::string>& registers,
              nlohmann::json& desired);

}  // namespace varkel::hub
