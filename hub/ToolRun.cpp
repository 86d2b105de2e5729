#include "ToolRun.h"

#include <fstream>
#include <sstream>

#include "platform/ChildProcess.h"
#include "platform/Folders.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The private directory of one run; removed with everything in it when the
// run is over. Only what the hub created lives there.
class RunDirectory {
 public:
  explicit RunDirectory(const fs::path& parent) : path_(platform::MakePrivateFolder(parent, "varkel-hub-run-")) {}
  ~RunDirectory() { platform::RemoveFolderTree(path_); }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

std::optional<std::string> ReadRegularFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

ToolRunner::ToolRunner(fs::path varkel, fs::path posnet_lng, fs::path work_dir)
    : varkel_(std::move(varkel)), posnet_lng_(std::move(posnet_lng)), work_dir_(std::move(work_dir)) {}

ToolOutcome ToolRunner::Run(const ToolRequest& request, std::chrono::milliseconds limit,
                            const std::function<bool()>& stop) const {
  ToolOutcome outcome;
  const auto started = Clock::now();
  RunDirectory dir(work_dir_);
  std::error_code ec;
  fs::create_symlink(fs::absolute(posnet_lng_), dir.Path() / "posnet_pl.lng", ec);
  if (ec) fs::copy_file(posnet_lng_, dir.Path() / "posnet_pl.lng", ec);
  if (ec) {
    outcome.failure = "cannot place posnet_pl.lng in the run directory: " + ec.message();
    return outcome;
  }
  if (request.input) WriteFile(dir.Path() / kExchangeFile, *request.input);

  platform::ChildStart start;
  start.program = varkel_;
  start.arguments = request.arguments;
  start.directory = dir.Path();
  start.output = dir.Path() / "console.txt";
  start.environment = request.environment;
  platform::ChildProcess child;
  std::string why;
  if (!child.Start(start, why)) {
    outcome.failure = "cannot start " + varkel_.string() + ": " + why;
    return outcome;
  }

  const auto deadline = started + limit;
  bool ended = false;
  bool stopped = false;
  while (!ended) {
    ended = child.WaitUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(200)));
    if (!ended && (Clock::now() >= deadline || (stop && stop()))) {
      stopped = true;
      outcome.failure = Clock::now() >= deadline ? "the run took longer than its limit and was stopped"
                                                 : "the hub was stopping and stopped the run";
      child.Stop(std::chrono::seconds(1));
      ended = true;
    }
  }

  if (stopped) {
    outcome.end = ToolOutcome::End::kStopped;
  } else if (const platform::ChildEnd end = child.End(); end.signalled) {
    outcome.end = ToolOutcome::End::kSignalled;
    outcome.signal = end.signal;
  } else {
    outcome.end = ToolOutcome::End::kExited;
    outcome.exit_code = end.exit_code;
  }
  outcome.console = ReadRegularFile(start.output).value_or("");
  outcome.error_file = ReadRegularFile(dir.Path() / "ERROR.PSN");
  if (request.read_output) outcome.output = ReadRegularFile(dir.Path() / kExchangeFile);
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return outcome;
}

}  // namespace varkel::hub
