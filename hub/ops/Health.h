// The hub's health, for a monitor: the hub is up and its job journal takes
// writes, or not, with each register at a glance. Whether it is up is
// told here; the status a monitor hears it by is the edge's.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace varkel::hub {

struct HealthAnswer {
  bool up;
  nlohmann::json body;
};

// From why the journal cannot record ("" when it can) and the register
// resources (Hub::Registers()): up, {"status": "ok", "journal": "writable",
// "registers": {id: {"state", "queue_length", "reachable"}}}, or not,
// {"status": "unavailable", "journal": why}.
HealthAnswer HealthOf(const std::string& journal_fault, const nlohmann::json& registers);

}  // namespace varkel::hub
