// Faults to inject, chosen on the command line: which request (by kind name,
// "Hello" for the handshake, "any" for every request), which occurrence
// (counted over the whole run, across connections, from 1; "*" for every
// one) and what goes wrong. The syntax is in docs/emulator.md:
//   KIND:COUNT:delay=MS | status=N | refuse | drop | corrupt
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

struct Fault {
  enum class Kind { kDelay, kStatus, kRefuse, kDrop, kCorrupt };
  std::string request;      // a request kind name, "Hello" or "any"
  std::uint32_t count = 0;  // 0: every occurrence
  Kind kind = Kind::kDrop;
  std::uint32_t value = 0;  // milliseconds of a delay, or the status
};

// Parses one --fault text; throws std::invalid_argument with a message
// naming what is wrong.
Fault ParseFault(std::string_view text);

// Counts requests and gives the fault meant for each. Faults for a named
// kind come before those for "any".
class FaultPlan {
 public:
  FaultPlan() = default;
  explicit FaultPlan(std::vector<Fault> faults) : faults_(std::move(faults)) {}

  // Counts one handshake or request of kind `name` and gives its fault.
  std::optional<Fault> Next(const std::string& name);

 private:
  std::optional<Fault> Match(const std::string& request, std::uint32_t occurrence) const;

  std::vector<Fault> faults_;
  std::map<std::string, std::uint32_t> seen_;
};

}  // namespace emulator
