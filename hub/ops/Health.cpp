#include "ops/Health.h"

namespace varkel::hub {

using nlohmann::json;

HealthAnswer HealthOf(const std::string& journal_fault, const json& registers) {
  // Jobs the hub could not record would be lost to a restart: a monitor
  // must hear of it before the callers do.
  if (!journal_fault.empty()) return {false, {{"status", "unavailable"}, {"journal", journal_fault}}};
  json glance = json::object();
  for (const json& r : registers) {
    glance[r["id"].get<std::string>()] = {
        {"state", r["state"]}, {"queue_length", r["queue_length"]}, {"reachable", r["reachability"]["reachable"]}};
  }
  return {true, {{"status", "ok"}, {"journal", "writable"}, {"registers", glance}}};
}

}  // namespace varkel::hub
