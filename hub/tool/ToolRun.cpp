#include "tool/ToolRun.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/PathText.h"
#include "platform/ChildProcess.h"
#include "platform/Folders.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kRunFolderPrefix = "varkel-hub-run-";

std::string FolderPrefix(const std::string& tag) {
  return tag.empty() ? kRunFolderPrefix : kRunFolderPrefix + tag + "-";
}

// The file at `path` as the run left it: absent only when the system says
// there is no such entry; anything there that is not a regular file, or
// that cannot be read whole, is unreadable.
RunFile ReadRunFile(const fs::path& path) {
  RunFile file;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return file;
  file.state = RunFile::State::kUnreadable;
  if (ec) {
    file.problem = ec.message();
  } else if (status.type() != fs::file_type::regular) {
    file.problem = "not a regular file";
  } else {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      file.problem = errno != 0 ? std::generic_category().message(errno) : "cannot open it";
      return file;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
      file.problem = "cannot read it";
      return file;
    }
    file.bytes = std::move(bytes).str();
    file.state = RunFile::State::kPresent;
  }
  return file;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + Utf8(path));
}

// Why the run directory cannot be listed, or nothing.
std::string FolderProblem(const fs::path& path) {
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
  }
  return ec ? ec.message() : std::string();
}

}  // namespace

std::optional<std::string> LeftoverErrorFile(const fs::path& work_dir, const std::string& folder_tag) {
  const std::string prefix = FolderPrefix(folder_tag);
  std::error_code ec;
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_error;
    if (Utf8(it->path().filename()).rfind(prefix, 0) != 0 ||
        it->symlink_status(status_error).type() != fs::file_type::directory) {
      continue;
    }
    const RunFile file = ReadRunFile(it->path() / "ERROR.PSN");
    if (file.state == RunFile::State::kPresent && file.bytes != kErrorFilePlaceholder) return file.bytes;
  }
  return std::nullopt;
}

ToolRunner::ToolRunner(fs::path varkel, fs::path posnet_lng, fs::path work_dir, std::uintmax_t min_free_bytes,
                       fs::path reader)
    : varkel_(std::move(varkel)),
      reader_(std::move(reader)),
      posnet_lng_(std::move(posnet_lng)),
      work_dir_(std::move(work_dir)),
      min_free_bytes_(min_free_bytes) {
  const char* device_log = std::getenv("VARKEL_DEVICE_LOG");
  own_device_log_ = device_log == nullptr || *device_log == '\0';
  std::error_code ec;
  for (fs::directory_iterator it(work_dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = Utf8(it->path().filename());
    std::error_code status_error;
    if (name.rfind(kRunFolderPrefix, 0) == 0 && it->symlink_status(status_error).type() == fs::file_type::directory) {
      platform::RemoveFolderTree(it->path());
    }
  }
}

RunFolder::RunFolder(RunFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), problem_(std::move(other.problem_)) {}

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    problem_ = std::move(other.problem_);
  }
  return *this;
}

void RunFolder::Remove() {
  if (path_.empty()) return;
  platform::RemoveFolderTree(path_);
  path_.clear();
}

ToolOutcome ToolRunner::Run(const ToolRequest& request, std::chrono::milliseconds limit,
                            const std::function<bool()>& stop) const {
  const RunFolder folder = Lay(request);  // removed with what the run left, once its outcome is read
  return Run(folder, request, limit, stop);
}

RunFolder ToolRunner::Lay(const ToolRequest& request) const {
  RunFolder folder;
  // A run on a full file system could not keep its outcome: the tool's
  // files, even the console of an older hub, would be lost.
  const std::uintmax_t needed = min_free_bytes_ + (request.input ? request.input->size() : 0);
  std::error_code space_error;
  const fs::space_info space = fs::space(work_dir_, space_error);
  if (space_error) {
    folder.problem_ = "cannot tell the free space of " + Utf8(work_dir_) + ": " + space_error.message();
    return folder;
  }
  if (space.available < needed) {
    folder.problem_ = "the run directory's file system (" + Utf8(work_dir_) + ") has " +
                      std::to_string(space.available) + " bytes free; a run needs " + std::to_string(needed) +
                      ": the command was not started";
    return folder;
  }

  // Only what the hub created lives there.
  folder.path_ = platform::MakePrivateFolder(work_dir_, FolderPrefix(request.folder_tag));
  const fs::path& dir = folder.path_;
  std::error_code ec;
  fs::create_symlink(fs::absolute(posnet_lng_), dir / "posnet_pl.lng", ec);
  if (ec) fs::copy_file(posnet_lng_, dir / "posnet_pl.lng", ec);
  if (ec) {
    folder.Remove();
    folder.problem_ = "cannot place posnet_pl.lng in the run directory: " + ec.message();
    return folder;
  }
  WriteFile(dir / "ERROR.PSN", kErrorFilePlaceholder);
  if (request.list) WriteFile(dir / kListFile, *request.list);
  if (request.input) {
    WriteFile(dir / kExchangeFile, *request.input);
  } else if (request.read_output) {
    WriteFile(dir / kExchangeFile, "");
  }
  return folder;
}

std::optional<fs::path> ToolRunner::RequestLog(const RunFolder& folder) const {
  if (!own_device_log_ || !folder.Laid()) return std::nullopt;
  return folder.Path() / kRequestLog;
}

ToolOutcome ToolRunner::Run(const RunFolder& folder, const ToolRequest& request, std::chrono::milliseconds limit,
                            const std::function<bool()>& stop) const {
  ToolOutcome outcome;
  const auto started = Clock::now();
  if (!folder.Laid()) {
    outcome.failure = folder.Problem();
    return outcome;
  }
  const fs::path& dir = folder.Path();

  const fs::path& program = request.reader ? reader_ : varkel_;
  platform::ChildStart start;
  start.program = program;
  start.arguments = request.arguments;
  start.directory = dir;
  start.environment = request.environment;
  if (const auto log = RequestLog(folder)) start.environment.push_back("VARKEL_DEVICE_LOG=" + Utf8(*log));
  start.output_limit = kConsoleLimit;
  platform::ChildProcess child;
  std::string why;
  if (!child.Start(start, why)) {
    outcome.failure = "cannot start " + Utf8(program) + ": " + why;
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
  platform::ChildOutput console = child.TakeOutput();
  outcome.console = std::move(console.bytes);
  outcome.console_dropped = console.dropped;
  if (!console.complete) outcome.console_problem = console.problem;
  outcome.folder_problem = FolderProblem(dir);
  outcome.error_file = ReadRunFile(dir / "ERROR.PSN");
  if (request.read_output) outcome.output = ReadRunFile(dir / kExchangeFile);
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return outcome;
}

}  // namespace varkel::hub
