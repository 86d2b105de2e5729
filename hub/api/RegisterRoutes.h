// The routes of the registers and their commands: the registers a token may
// read, one register, and every command that reads a register out (goods,
// sales, packaging sales, barcodes) or writes to it (goods, packaging,
// barcodes, and deleting barcodes). Each command is a job, queued through
// the edge's one submit (Submitter.h): 202, ?wait=N, Idempotency-Key. What
// a route's head alone tells is refused before its body is read.
#pragma once

#include "api/Submitter.h"
#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "security/Security.h"

namespace varkel::hub {

void AddRegisterRoutes(HttpServer& server, Hub& hub, const Gate& gate, const Submitter& submitter);

}  // namespace varkel::hub
