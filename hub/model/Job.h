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

#include "model/ErrorReport.h"
#include "tool/ToolRun.h"

namespace varkel::hub {

enum class JobState { kQueued, kRunning, kSucceeded, kFailed };

class JobContext;

// How a job of several tool runs (a sync: read, write, read again) ended:
// its result, kept even when it failed (a change that did not verify names
// what differs), and its failure, if any.
struct ProcedureOutcome {
  nlohmann::json result = nlohmann::json::object();
  std::optional<FailureKind> failure;
  std::string message;
  nlohmann::json errors = nlohmann::json::array();  // the failing run's ERROR.PSN as JSON
};

// What a command is and how its output becomes JSON. A command with a
// procedure is not one tool run but the procedure's: code 0, its result
// kept whole in the journal.
struct Command {
  int code = 0;
  std::string operation;   // "goods-upload", "price-list", ...
  std::string result_key;  // the result's array ("goods", "sales", ...), empty for uploads
  nlohmann::json (*items)(std::string_view file) = nullptr;  // read-outs only
  ProcedureOutcome (*procedure)(JobContext& context) = nullptr;
};

struct Job {
  using Time = std::chrono::system_clock::time_point;

  std::string id;
  std::string register_id;
  Command command;
  ToolRequest request;
  size_t lines = 0;     // lines of an upload's exchange file
  std::string caller;   // the name of the token it was asked with ("" without tokens)
  std::string rollout;  // the rollout it is part of, if any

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
  // Takes a procedure's outcome.
  void Conclude(ProcedureOutcome outcome);
  void Fail(FailureKind kind, const std::string& message);
  // The job resource; `queue_position` counts from 1 while queued, and its
  // `progress` is null: a running job's is the hub's to add (RunProgress). A
  // failure names its kind; the status it is answered with is the edge's
  // to add (api/Statuses.h).
  nlohmann::json ToJson(size_t queue_position) const&;
  // The same, with the result and errors moved into it rather than copied:
  // for a job loaded only to be shown, whose read-out may be a large tree.
  nlohmann::json ToJson(size_t queue_position) &&;

 private:
  void FailWithErrors();  // from `errors`, the tool's ERROR.PSN
  nlohmann::json Resource(size_t queue_position, nlohmann::json result_part, nlohmann::json errors_part) const;
};

// What a procedure may do within its job's turn of the register's queue:
// nothing else runs on the register meanwhile.
class JobContext {
 public:
  virtual ~JobContext() = default;
  // The job as queued: its id, register, caller, rollout and input.
  virtual const Job& Current() const = 0;
  // Runs the tool once on the job's register: the link's arguments are put
  // before `request.arguments`, the run folder is named after the job, and
  // the hub's run limit and stop apply, as for a command of one run.
  virtual ToolOutcome Run(ToolRequest request) = 0;
  // The journal, for what the procedure keeps (snapshots, the audit trail).
  virtual class Journal& Records() = 0;
  // Whether the reader of items by number (ToolRequest::reader) is
  // installed, so that a sync may rest on the known state by default.
  virtual bool HasReader() const { return true; }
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
