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

}  // namespace varkel::hub
