#include "api/Statuses.h"

#include <functional>
#include <map>
#include <string>

#include "base/HubError.h"

namespace varkel::hub {

using nlohmann::json;

int RefusalStatus(std::string_view kind) {
  static const std::map<std::string, int, std::less<>> kStatuses = {{"bad_json", 400},
                                                                    {"bad_request", 400},
                                                                    {"unauthorized", 401},
                                                                    {"forbidden", 403},
                                                                    {"host_not_allowed", 403},
                                                                    {"origin_not_allowed", 403},
                                                                    {"cross_site_not_allowed", 403},
                                                                    {"unknown_register", 404},
                                                                    {"unfaithful_field", 422},
                                                                    {"idempotency_key_reused", 422},
                                                                    {"duplicate_items", 422},
                                                                    {"queue_full", 429},
                                                                    {"stopping", 503},
                                                                    {"journal_unavailable", 503},
                                                                    {"unreadable_output", 502}};
  const auto found = kStatuses.find(kind);
  return found != kStatuses.end() ? found->second : 500;
}

int RefusalStatus(const Refused& refusal) {
  if (const auto* error = dynamic_cast<const HubError*>(&refusal)) return error->Status();
  return RefusalStatus(refusal.Kind());
}

int FailureStatus(FailureKind kind) {
  switch (kind) {
    case FailureKind::kBadRequest: return 400;
    case FailureKind::kRefused: return 422;
    case FailureKind::kNoAnswer: return 504;
    case FailureKind::kUnreachable: return 502;
    case FailureKind::kSettings: return 500;
    case FailureKind::kToolFailed: return 500;
    case FailureKind::kCancelled: return 503;
    case FailureKind::kInterrupted: return 500;
    case FailureKind::kVerifyMismatch: return 409;
  }
  return 500;
}

int FailureStatus(const json& failure) {
  const auto kind = failure.find("kind");
  if (kind == failure.end() || !kind->is_string()) return 500;
  return FailureStatus(FailureKindNamed(kind->get_ref<const std::string&>()).value_or(FailureKind::kToolFailed));
}

json& WithFailureStatus(json& job) {
  const auto failure = job.find("failure");
  if (failure != job.end() && failure->is_object()) (*failure)["status"] = FailureStatus(*failure);
  return job;
}

int HealthStatus(const HealthAnswer& health) { return health.up ? 200 : 503; }

}  // namespace varkel::hub
