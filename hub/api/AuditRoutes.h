// The route of the audit trail: who changed what, the rows of one register
// (?register, which the token must read) or of every register the token may
// read, oldest first, within ?limit and the query's other bounds.
#pragma once

#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "security/Security.h"

namespace varkel::hub {

void AddAuditRoutes(HttpServer& server, Hub& hub, const Gate& gate);

}  // namespace varkel::hub
