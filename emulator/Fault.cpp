/*
 * Reads fault descriptions from the command line and decides which one applies to each incoming
 * message. ParseFault splits KIND:COUNT:WHAT and throws std::invalid_argument for anything else.
 * FaultPlan counts messages by name, so faults hit at repeatable places in a run.
 */
#include "emulator/Fault.h"

#include <charconv>
#include <stdexcept>

#include "wire/Message.h"

namespace emulator {
namespace {

bool KnownRequest(std::string_view name) {
  return name == "Hello" || name == "any" || wire::FindRequestKind(name).has_value();
}

// The whole text must be digits that fit 32 bits: "", "-1", "5x" and "4294967296" all throw.
std::uint32_t Number(std::string_view text, std::string_view what) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument(std::string(what) + " is not a number: " + std::string(text));
  }
  return value;
}

}  // namespace

Fault ParseFault(std::string_view text) {
  const auto first = text.find(':');
  // Without a first colon there is no second either, so one test covers both.
  const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    throw std::invalid_argument("a fault is KIND:COUNT:WHAT, not " + std::string(text));
  }
  Fault fault;
  fault.request = std::string(text.substr(0, first));
  if (!KnownRequest(fault.request)) throw std::invalid_argument("unknown request kind: " + fault.request);
  const auto count = text.substr(first + 1, second - first - 1);
  if (count != "*") {
    fault.count = Number(count, "the count");
    // Match takes 0 as every occurrence, which is written "*", so a typed 0 is refused.
    if (fault.count == 0) throw std::invalid_argument("the count starts at 1");
  }
  const auto what = text.substr(second + 1);
  const auto equals = what.find('=');
  const auto name = what.substr(0, equals);
  const auto value = equals == std::string_view::npos ? std::string_view() : what.substr(equals + 1);
  // Tells "delay" from "delay=": the first is an unknown fault, the second fails in Number for its
  // empty value.
  const bool has_value = equals != std::string_view::npos;
  if (name == "delay" && has_value) {
    fault.kind = Fault::Kind::kDelay;
    fault.value = Number(value, "the delay");
  } else if (name == "status" && has_value) {
    fault.kind = Fault::Kind::kStatus;
    fault.value = Number(value, "the status");
  } else if (name == "refuse" && !has_value) {
    if (fault.request != "Hello") throw std::invalid_argument("only the Hello can be refused");
    fault.kind = Fault::Kind::kRefuse;
  } else if (name == "drop" && !has_value) {
    fault.kind = Fault::Kind::kDrop;
  } else if (name == "corrupt" && !has_value) {
    fault.kind = Fault::Kind::kCorrupt;
  } else {
    throw std::invalid_argument("unknown fault: " + std::string(what));
  }
  return fault;
}

// The first match in list order wins, so an earlier fault hides a later one for the same
// occurrence.
std::optional<Fault> FaultPlan::Match(const std::string& request, std::uint32_t occurrence) const {
  for (const auto& fault : faults_) {
    if (fault.request == request && (fault.count == 0 || fault.count == occurrence)) return fault;
  }
  return std::nullopt;
}

std::optional<Fault> FaultPlan::Next(const std::string& name) {
  const std::uint32_t occurrence = ++seen_[name];
  // The Hello stays out of the "any" count, so any:1 means the first request after the handshake.
  if (name == "Hello") return Match(name, occurrence);
  // Counted before looking for a match, so a request hit by a fault of its own name still moves
  // the "any" count on. With Hello aside, any:2 looks at the second request of whatever kind, and
  // a fault for that kind goes first.
  const std::uint32_t any_occurrence = ++seen_["any"];
  if (auto fault = Match(name, occurrence)) return fault;
  return Match("any", any_occurrence);
}

}  // namespace emulator
