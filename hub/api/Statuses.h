// Every HTTP status the edge answers for what the rooms below it name: a
// refusal's kind (base/Refused.h, the Gate's), a failed job's kind of
// failure (model/ErrorReport.h) and the hub's health (ops/Health.h). The
// rooms below name the kind alone; its number is chosen here and nowhere
// else.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "base/Refused.h"
#include "model/ErrorReport.h"
#include "ops/Health.h"

namespace varkel::hub {

// The status a refusal of `kind` is answered with; 500 for a kind the edge
// does not know.
int RefusalStatus(std::string_view kind);
// A HubError's own status, else its kind's.
int RefusalStatus(const Refused& refusal);

// The status a job that failed so is answered with.
int FailureStatus(FailureKind kind);
// The same from a job's resource, whose failure names its kind: 500 for a
// name the hub never gives.
int FailureStatus(const nlohmann::json& failure);
// A job's resource as the edge answers it: a failure, if any, with the
// status its kind is answered with ("status" beside "kind").
nlohmann::json& WithFailureStatus(nlohmann::json& job);

// 200 up, 503 not.
int HealthStatus(const HealthAnswer& health);

}  // namespace varkel::hub
