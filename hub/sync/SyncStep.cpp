#include "sync/SyncStep.h"

#include "exchange/Records.h"

namespace varkel::hub {

Step RunStep(JobContext& context, const Command& command, std::optional<std::string> input) {
  ToolRequest request;
  request.arguments = {std::to_string(command.code), kExchangeFile};
  request.read_output = !input.has_value();
  request.input = std::move(input);
  Step step;
  step.job.command = command;
  if (request.input) step.job.lines = CountLines(*request.input);
  step.job.Conclude(context.Run(std::move(request)));
  return step;
}

ByNumber ReadByNumber(JobContext& context, SyncKind kind, const std::vector<long long>& plus) {
  ToolRequest request;
  request.reader = true;
  request.arguments = {KindKey(kind), kListFile, kExchangeFile};
  std::string list;
  for (const long long plu : plus) list += std::to_string(plu) + "\r\n";
  request.list = std::move(list);
  request.read_output = true;
  const ToolOutcome outcome = context.Run(std::move(request));
  Job job;
  job.command = Command{0, "read-by-number", "", nullptr};
  job.Conclude(outcome);
  if (job.state == JobState::kSucceeded && outcome.output.state == RunFile::State::kUnreadable) {
    job.Fail(FailureKind::kToolFailed, "the read-out by number could not be read: " + outcome.output.problem);
  }
  if (job.state != JobState::kSucceeded) return {job, ""};
  // Nothing held of those: no lines (the reader's empty placeholder, or no file).
  return {std::nullopt, outcome.output.state == RunFile::State::kPresent ? outcome.output.bytes : ""};
}

}  // namespace varkel::hub
