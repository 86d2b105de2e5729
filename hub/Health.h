// The hub's health, for a monitor: the hub is up and its job journal takes
// writes (200), or not (503), with each register at a glance. The journal is
// asked through hooks; until they are given, it counts as writable and
// holding nothing on disk.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>

namespace varkel::hub {

struct JournalHooks {
  std::function<bool()> writable;        // a write to the journal works now
  std::function<std::uint64_t()> bytes;  // what it holds on disk

  bool Writable() const { return !writable || writable(); }
  std::uint64_t Bytes() const { return bytes ? bytes() : 0; }
};

struct HealthAnswer {
  int status;
  nlohmann::json body;
};

// From the register resources (Hub::Registers()): 200 {"status": "ok",
// "journal": "writable", "registers": {id: {"state", "queue_length",
// "reachable"}}}, or 503 {"status": "unavailable", "journal": why}.
HealthAnswer HealthOf(bool journal_writable, const nlohmann::json& registers);

}  // namespace varkel::hub
