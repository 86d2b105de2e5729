// The HTTP routes of the desired states (desired/Reconciler.h): per
// register and kind, set (PUT, the body a sync takes, with "drift":
// "report" | "enforce"), follow (GET, ?wait=N until its state or version
// changes, no thread held while waiting), discard (DELETE) and retry; set
// on every register of a group; and every desired state the token may
// read. Setting, discarding and retrying need the token's `read` and the
// right to write the kind on the register (on every register of a group),
// as a sync's apply does; reading needs `read`.
#pragma once

#include "api/Submitter.h"
#include "desired/Reconciler.h"
#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "security/Security.h"

namespace varkel::hub {

void AddDesiredRoutes(HttpServer& server, Hub& hub, Reconciler& desired, const Gate& gate, const Submitter& submitter);

}  // namespace varkel::hub
