// The audit trail's query as a caller asks for it: `register`, `plu`,
// `since` (an ISO-8601 time) and `limit` from the query string, each checked;
// anything else in them is refused (HubError 400 naming the field).
#pragma once

#include <optional>
#include <string_view>

#include "store/AuditTrail.h"
#include "http/HttpMessage.h"

namespace varkel::hub {

// The most rows one answer gives, and what it gives unless asked.
constexpr size_t kMaxAuditRows = 1000;

AuditQuery AuditQueryOf(const HttpRequest& req);

// "2026-12-14", "2026-12-14T10:05:01Z", "2026-12-14T10:05:01.250Z",
// "2026-12-14T11:05:01+01:00": the time it names; nothing for anything else.
std::optional<Job::Time> ParseIsoTime(std::string_view text);

}  // namespace varkel::hub
