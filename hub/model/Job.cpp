#include "model/Job.h"

#include <chrono>
#include <cstdio>

#include "base/Refused.h"

namespace varkel::hub {

using nlohmann::json;

const char* StateName(JobState state) {
  switch (state) {
    case JobState::kQueued: return "queued";
    case JobState::kRunning: return "running";
    case JobState::kSucceeded: return "succeeded";
    case JobState::kFailed: return "failed";
  }
  return "failed";
}

std::string IsoTime(Job::Time time) {
  // The calendar of <chrono>, the same on every system, in UTC.
  const auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(time);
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

JobNews JobNews::Of(const Job& job) {
  JobNews news;
  news.id = job.id;
  news.register_id = job.register_id;
  news.operation = job.command.operation;
  news.command = job.command.code;
  news.state = job.state;
  news.failure = job.failure;
  news.failure_message = job.failure_message;
  if (job.errors.is_array() && !job.errors.empty() && job.errors[0].is_object()) {
    const json& first = job.errors[0];
    if (first.contains("code") && first["code"].is_number_integer())
      news.first_error_code = first["code"].get<long long>();
    if (first.contains("description") && first["description"].is_string()) {
      news.first_error_description = first["description"].get<std::string>();
    }
  }
  if (job.Finished() && job.started != Job::Time{}) {
    news.run_time = std::chrono::duration_cast<std::chrono::milliseconds>(job.finished - job.started);
  }
  return news;
}

void Job::Conclude(ProcedureOutcome outcome) {
  result = std::move(outcome.result);
  errors = std::move(outcome.errors);
  if (outcome.failure) {
    Fail(*outcome.failure, outcome.message);
  } else {
    state = JobState::kSucceeded;
  }
}

void Job::Fail(FailureKind kind, const std::string& message) {
  state = JobState::kFailed;
  failure = kind;
  failure_message = message;
}

// Success needs evidence of it: the tool ended of itself with status 0, its
// run directory and console were read whole, the hub's placeholder
// ERROR.PSN is gone and no other stands there, the console is silent, and a
// read-out either left its lines or removed the hub's empty placeholder
// (which the tool does only on its way to reading the register). Anything
// the hub could not read counts against the run, never for it.
void Job::Conclude(const ToolOutcome& outcome) {
  console = outcome.console;
  const RunFile& error_file = outcome.error_file;
  const bool tool_error_file =
      error_file.state == RunFile::State::kPresent && error_file.bytes != kErrorFilePlaceholder;
  if (tool_error_file) errors = ParseErrorFile(error_file.bytes);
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
  if (!outcome.folder_problem.empty()) {
    return Fail(FailureKind::kToolFailed, "the run directory could not be read: " + outcome.folder_problem);
  }
  if (!outcome.console_problem.empty()) {
    return Fail(FailureKind::kToolFailed, "the tool's console could not be read: " + outcome.console_problem);
  }
  if (error_file.state == RunFile::State::kUnreadable) {
    return Fail(FailureKind::kToolFailed, "ERROR.PSN could not be read: " + error_file.problem);
  }
  if (tool_error_file) {
    if (error_file.bytes.empty()) return Fail(FailureKind::kToolFailed, "the run left an empty ERROR.PSN");
    return FailWithErrors();
  }
  // The tool's words come before the hub's placeholder: a tool that could
  // not put its own ERROR.PSN in place says why on its console.
  if (!outcome.console.empty()) {
    return Fail(FailureKind::kToolFailed, "the tool ended with: " + outcome.console);
  }
  if (error_file.state == RunFile::State::kPresent) {
    return Fail(FailureKind::kToolFailed, "the tool did not begin the run: the hub's ERROR.PSN is still there");
  }
  result = json::object();
  if (command.items != nullptr) {
    const RunFile& file = outcome.output;
    if (file.state == RunFile::State::kUnreadable) {
      result = nullptr;
      return Fail(FailureKind::kToolFailed, "the exchange file could not be read: " + file.problem);
    }
    if (file.state == RunFile::State::kPresent && file.bytes.empty()) {
      result = nullptr;
      return Fail(FailureKind::kToolFailed,
                  "the tool left the exchange file as the hub placed it: the read-out's outcome is unknown");
    }
    if (file.state == RunFile::State::kPresent) exchange_file = file.bytes;
    try {
      result[command.result_key] = exchange_file ? command.items(*exchange_file) : json::array();
    } catch (const Refused& e) {
      result = nullptr;
      return Fail(FailureKind::kToolFailed, e.what());
    }
  } else {
    result["lines"] = lines;
  }
  state = JobState::kSucceeded;
}

void Job::FailWithErrors() {
  const json& first = errors.empty() ? json() : errors[0];
  std::string message = "the run left ERROR.PSN";
  if (first.is_object() && first["description"].is_string()) {
    message = first["description"].get<std::string>();
    for (const auto& d : first["details"]) message += "; " + d.get<std::string>();
  }
  Fail(KindOf(errors), message);
}

json Job::ToJson(size_t queue_position) const& { return Resource(queue_position, result, errors); }

json Job::ToJson(size_t queue_position) && {
  json result_part = std::move(result);
  json errors_part = std::move(errors);
  return Resource(queue_position, std::move(result_part), std::move(errors_part));
}

json Job::Resource(size_t queue_position, json result_part, json errors_part) const {
  auto when = [](Time t) { return t == Time{} ? json(nullptr) : json(IsoTime(t)); };
  json j = {{"id", id},
            {"register", register_id},
            {"command", command.code},
            {"operation", command.operation},
            {"state", StateName(state)},
            {"created", when(created)},
            {"started", when(started)},
            {"finished", when(finished)},
            {"queue_position", state == JobState::kQueued ? json(queue_position) : json(nullptr)},
            {"lines", command.items == nullptr && command.code != 0 && command.code != 14 && command.code != 15
                          ? json(lines)
                          : json(nullptr)},
            {"result", nullptr},
            {"errors", nullptr},
            {"failure", nullptr},
            {"location", JobLocation(id)},
            {"exchange_file", exchange_file ? json(JobLocation(id) + "/exchange-file") : json(nullptr)},
            {"caller", caller.empty() ? json(nullptr) : json(caller)},
            {"rollout", rollout.empty() ? json(nullptr) : json(rollout)},
            {"progress", nullptr}};
  j["result"] = std::move(result_part);
  j["errors"] = std::move(errors_part);
  if (failure) {
    j["failure"] = {{"kind", KindName(*failure)}, {"message", failure_message}};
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
