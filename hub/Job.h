// One command for one register, from the request that asked for it to its
// outcome. A job is queued, then running, then succeeded or failed; a
// finished job keeps its result (read-out items, the tool's exchange file)
// and its errors (ERROR.PSN as JSON) until the hub forgets it.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ErrorReport.h"
#include "ToolRun.h"

namespace varkel::hub {

enum class JobState { kQueued, kRunning, kSucceeded, kFailed };

// What a command is and how its output becomes JSON.
struct Command {
  int code = 0;
  std::string operation;   // "goods-upload", "price-list", ...
  std::string result_key;  // the result's array ("goods", "sales", ...), empty for uploads
  nlohmann::json (*items)(std::string_view file) = nullptr;  // read-outs only
};

struct Job {
  using Time = std::chrono::system_clock::time_point;

  std::string id;
  std::string register_id;
  Command command;
  ToolRequest request;
  size_t lines = 0;  // lines of an upload's exchange file

  JobState state = JobState::kQueued;
  Time created{};
  Time started{};
  Time finished{};
  nlohmann::json result;  // null until succeeded
  nlohmann::json errors = nlohmann::json::array();
  std::optional<FailureKind> failure;
  std::string failure_message;
  std::string console;
  std::optional<std::string> exchange_file;

  bool Finished() const { return state == JobState::kSucceeded || state == JobState::kFailed; }
  // Takes the tool's outcome: state, result, errors. Succeeds only on
  // evidence of success; whatever could not be read fails as tool_failed.
  void Conclude(const ToolOutcome& outcome);
  void Fail(FailureKind kind, const std::string& message);
  // The job resource; `queue_position` counts from 1 while queued.
  nlohmann::json ToJson(size_t queue_position) const;

 private:
  void FailWithErrors();  // from `errors`, the tool's ERROR.PSN
};

// What an observer of the hub hears of a job when it is queued, starts and
// finishes: enough for a log line or a counter, not the job's result.
struct JobNews {
  std::string id;
  std::string register_id;
  std::string operation;
  int command = 0;
  JobState state = JobState::kQueued;
  std::optional<FailureKind> failure;
  std::string failure_message;
  std::optional<long long> first_error_code;  // of the tool's ERROR.PSN, if any
  std::string first_error_description;
  std::chrono::milliseconds run_time{0};  // finished jobs that ran

  static JobNews Of(const Job& job);
};

const char* StateName(JobState state);
std::string IsoTime(Job::Time time);
std::string JobLocation(const std::string& id);

}  // namespace varkel::hub
