// One tool run within a sync's turn of the register, judged as the command
// of one run would be: its failure becomes the sync's, with its errors.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/Job.h"
#include "sync/SyncInput.h"

namespace varkel::hub {

struct Step {
  Job job;
  bool Failed() const { return job.state != JobState::kSucceeded; }
  ProcedureOutcome Failure(nlohmann::json result) const {
    return {std::move(result), job.failure.value_or(FailureKind::kToolFailed), job.failure_message, job.errors};
  }
};

// Runs `command` once: with `input` as its exchange file, or reading its
// exchange file back when there is none.
Step RunStep(JobContext& context, const Command& command, std::optional<std::string> input);

// One run of the reader for `plus`: the read-out's lines of those the
// register holds (none held: no lines), or the run that failed.
struct ByNumber {
  std::optional<Job> failed;
  std::string file;
};
ByNumber ReadByNumber(JobContext& context, SyncKind kind, const std::vector<long long>& plus);

}  // namespace varkel::hub
