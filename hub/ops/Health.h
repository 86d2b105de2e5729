// The hub's health, for a monitor: the hub is up and its job journal takes
// writes (200), or not (503), with each register at a glance.
#pragma once

#include <nlohmann/json.hpp>

namespace varkel::hub {

struct HealthAnswer {
  int status;
  nlohmann::json body;
};

// From the register resources (Hub::Registers()): 200 {"status": "ok",
// "journal": "writable", "registers": {id: {"state", "queue_length",
// "reachable"}}}, or 503 {"status": "unavailable", "journal": why}.
HealthAnswer HealthOf(bool journal_writable, const nlohmann::json& registers);

}  // namespace varkel::hub
