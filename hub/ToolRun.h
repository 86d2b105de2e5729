// One run of the tool for the hub: `varkel` started as a child process with
// an argument vector (never a shell), in a private working directory that
// holds posnet_pl.lng and the exchange file, removed again afterwards. The
// hub's results are the tool's own bytes: its ERROR.PSN and exchange file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varkel::hub {

struct ToolRequest {
  std::vector<std::string> arguments;    // the tool's arguments; kExchangeFile stands for the file
  std::vector<std::string> environment;  // NAME=value added to the hub's
  std::optional<std::string> input;      // written as the exchange file before the run
  bool read_output = false;              // the exchange file is read back after the run
};

struct ToolOutcome {
  enum class End { kExited, kSignalled, kStopped, kNotStarted };
  End end = End::kNotStarted;
  int exit_code = -1;
  int signal = 0;
  std::string console;                    // standard output and error
  std::optional<std::string> error_file;  // ERROR.PSN, when the run left one
  std::optional<std::string> output;      // the exchange file, when asked for and present
  std::chrono::milliseconds elapsed{0};
  std::string failure;  // why it did not start or was stopped
};

// The name of the exchange file inside the private directory.
inline constexpr const char* kExchangeFile = "exchange.txt";

class ToolRunner {
 public:
  ToolRunner(std::filesystem::path varkel, std::filesystem::path posnet_lng, std::filesystem::path work_dir);

  // Runs the tool once. `stop` is asked now and then; when it says so, or
  // `limit` passes, the tool is stopped (platform::ChildProcess::Stop: on
  // POSIX SIGTERM, SIGKILL a second later).
  ToolOutcome Run(const ToolRequest& request, std::chrono::milliseconds limit, const std::function<bool()>& stop) const;

 private:
  std::filesystem::path varkel_;
  std::filesystem::path posnet_lng_;
  std::filesystem::path work_dir_;
};

}  // namespace varkel::hub
