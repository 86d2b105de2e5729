// The hub's health, for a monitor: the hub is up and its job journal takes
// writes, or not, with each register at a glance. Whether it is up is
// told here; the status a monitor hears it by is the edge's.
#pragma once

#include <nlohmann/json.hpp>

namespace varkel::hub {

struct HealthAnswer {
  bool up;
  nlohmann::json body;
};

// From the register resources (Hub::Registers()): up, {"status": "ok",
// "journal": "writable", "registers": {id: {"state", "queue_length",
// "reachable"}}}, or not, {"status": "unavailable", "journal": why}.
HealthAnswer HealthOf(bool journal_writable, const nlohmann::json& registers);

}  // namespace varkel::hub
