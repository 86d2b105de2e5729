#include "ToolRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The private directory of one run; removed with everything in it when the
// run is over. Only what the hub created lives there.
class RunDirectory {
 public:
  explicit RunDirectory(const fs::path& parent) {
    std::string pattern = (parent / "varkel-hub-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a run directory under " + parent.string() + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~RunDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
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

// Owns posix_spawn's file actions.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Waits for the child up to `until`; true when it has ended (status filled).
bool WaitUntil(pid_t pid, int pidfd, Clock::time_point until, int& status) {
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    const int slice = static_cast<int>(std::min<long long>(left, 50));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, slice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 2)));
    }
  }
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

  std::vector<std::string> argv_text{varkel_.string()};
  argv_text.insert(argv_text.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), request.environment.begin(), request.environment.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string console = (dir.Path() / "console.txt").string();
  const std::string dir_text = dir.Path().string();
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.Get(), 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(actions.Get(), 1, 2);
  posix_spawn_file_actions_addchdir_np(actions.Get(), dir_text.c_str());

  // The hub blocks and ignores signals for itself; the tool starts with
  // the defaults, so that SIGTERM stops it and a closed pipe ends it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int s : {SIGTERM, SIGINT, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], actions.Get(), &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    outcome.failure = "cannot start " + varkel_.string() + ": " + std::strerror(rc);
    return outcome;
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  int status = 0;
  const auto deadline = started + limit;
  bool ended = false;
  bool stopped = false;
  while (!ended) {
    const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(200));
    ended = WaitUntil(pid, pidfd, until, status);
    if (!ended && (Clock::now() >= deadline || (stop && stop()))) {
      stopped = true;
      outcome.failure = Clock::now() >= deadline ? "the run took longer than its limit and was stopped"
                                                 : "the hub was stopping and stopped the run";
      ::kill(pid, SIGTERM);
      if (!WaitUntil(pid, pidfd, Clock::now() + std::chrono::seconds(1), status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      ended = true;
    }
  }
  if (pidfd >= 0) ::close(pidfd);

  if (stopped) {
    outcome.end = ToolOutcome::End::kStopped;
  } else if (WIFEXITED(status)) {
    outcome.end = ToolOutcome::End::kExited;
    outcome.exit_code = WEXITSTATUS(status);
  } else {
    outcome.end = ToolOutcome::End::kSignalled;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  outcome.console = ReadRegularFile(console).value_or("");
  outcome.error_file = ReadRegularFile(dir.Path() / "ERROR.PSN");
  if (request.read_output) outcome.output = ReadRegularFile(dir.Path() / kExchangeFile);
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return outcome;
}

}  // namespace varkel::hub
