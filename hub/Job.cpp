#include "Job.h"

#include <chrono>
#include <cstdio>

#include "HubError.h"

namespace varkel::hub {

using nlohmann::json;

const char* StateName(JobState state) {
  switch (state) {
    case JobState::kQueued: return "queued";
    case JobState::kRunning: return "running";
    case JobState::kSucceeded: return "succeeded";
    case JobState::kFailed: return "failed";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new state is not handled.
  return "failed";
}

std::string IsoTime(Job::Time time) {
  // The calendar of <chrono>, the same on every system, in UTC.
  const auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(time);
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970 too: -1 ms
  // falls on 1969-12-31 with the clock at 23:59:59.999.
  const auto day = std::chrono::floor<std::chrono::days>(ms);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{ms - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string JobLocation(const std::string& id) { return "/api/v1/jobs/" + id; }

// Leaves result and errors as they are: a caller that has begun a result and wants none on failure
// must reset it to null first.
void Job::Fail(FailureKind kind, const std::string& message) {
  state = JobState::kFailed;
  failure = kind;
  failure_message = message;
}

void Job::Conclude(const ToolOutcome& outcome) {
  console = outcome.console;
  if (outcome.error_file) errors = ParseErrorFile(*outcome.error_file);
  switch (outcome.end) {
    case ToolOutcome::End::kNotStarted: return Fail(FailureKind::kToolFailed, outcome.failure);
    case ToolOutcome::End::kStopped: return Fail(FailureKind::kToolFailed, outcome.failure);
    case ToolOutcome::End::kSignalled:
      return Fail(FailureKind::kToolFailed, "the tool was ended by signal " + std::to_string(outcome.signal));
    case ToolOutcome::End::kExited: break;
  }
  if (outcome.exit_code != 0) {
    return Fail(FailureKind::kToolFailed, "the tool exited with status " + std::to_string(outcome.exit_code));
  }
  if (outcome.error_file) {
    const FailureKind kind = KindOf(errors);
    const json& first = errors.empty() ? json() : errors[0];
    std::string message = "the run left ERROR.PSN";
    if (first.is_object() && first["description"].is_string()) {
      message = first["description"].get<std::string>();
      for (const auto& d : first["details"]) message += "; " + d.get<std::string>();
    }
    return Fail(kind, message);
  }
  if (!outcome.console.empty()) {
    return Fail(FailureKind::kToolFailed, "the tool ended with: " + outcome.console);
  }
  result = json::object();
  if (command.items != nullptr) {
    exchange_file = outcome.output;
    try {
      result[command.result_key] = outcome.output ? command.items(*outcome.output) : json::array();
    } catch (const HubError& e) {
      result = nullptr;
      return Fail(FailureKind::kToolFailed, e.what());
    }
  } else {
    result["lines"] = lines;
  }
  state = JobState::kSucceeded;
}

json Job::ToJson(size_t queue_position) const {
  auto when = [](Time t) { return t == Time{} ? json(nullptr) : json(IsoTime(t)); };
  json j = {
      {"id", id},
      {"register", register_id},
      {"command", command.code},
      {"operation", command.operation},
      {"state", StateName(state)},
      {"created", when(created)},
      {"started", when(started)},
      {"finished", when(finished)},
      {"queue_position", state == JobState::kQueued ? json(queue_position) : json(nullptr)},
      {"lines", command.items == nullptr && command.code != 14 && command.code != 15 ? json(lines) : json(nullptr)},
      {"result", result},
      {"errors", errors},
      {"failure", nullptr},
      {"location", JobLocation(id)},
      {"exchange_file", exchange_file ? json(JobLocation(id) + "/exchange-file") : json(nullptr)}};
  if (failure) {
    j["failure"] = {{"kind", KindName(*failure)}, {"status", KindStatus(*failure)}, {"message", failure_message}};
  }
  if (started != Time{}) {
    const Time end = finished == Time{} ? std::chrono::system_clock::now() : finished;
    j["elapsed_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(end - started).count();
  } else {
    j["elapsed_ms"] = nullptr;
  }
  return j;
}

}  // namespace varkel::hub
