#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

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

// Owns posix_spawn's attributes.
class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* Get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The caller's environment with `added` in place of its entries of the same
// names: the C library reads the first entry of a name, so an added entry
// put after the caller's would not count.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added) {
  std::vector<std::string> names;
  for (const auto& entry : added) names.push_back(NameOf(entry));
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::find(names.begin(), names.end(), NameOf(*e)) == names.end()) env.emplace_back(*e);
  }
  env.insert(env.end(), added.begin(), added.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  int pidfd = -1;  // -1 where the kernel has no pidfd_open: the wait then polls
  bool ended = false;
  int status = 0;

  ~State() {
    if (pidfd >= 0) ::close(pidfd);
  }
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
  if (state_->pid > 0 && !state_->ended) {
    ::kill(state_->pid, SIGKILL);
    ::waitpid(state_->pid, &state_->status, 0);
  }
}

bool ChildProcess::Start(const ChildStart& start, std::string& failure) {
  std::vector<std::string> argv_text{start.program.string()};
  argv_text.insert(argv_text.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv = Pointers(argv_text);
  std::vector<std::string> env_text = EnvironmentWith(start.environment);
  std::vector<char*> envp = Pointers(env_text);

  const std::string output = start.output.string();
  const std::string directory = start.directory.string();
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.Get(), 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(actions.Get(), 1, 2);
  posix_spawn_file_actions_addchdir_np(actions.Get(), directory.c_str());

  // The caller may block and ignore signals for itself; the child starts
  // with the defaults, so that SIGTERM stops it and a closed pipe ends it.
  SpawnAttributes attributes;
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int s : {SIGTERM, SIGINT, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(attributes.Get(), &none);
  posix_spawnattr_setsigdefault(attributes.Get(), &defaults);
  posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = ::posix_spawn(&state_->pid, argv[0], actions.Get(), attributes.Get(), argv.data(), envp.data());
  if (rc != 0) {
    state_->pid = -1;
    failure = std::strerror(rc);
    return false;
  }
  state_->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, state_->pid, 0));
  return true;
}

bool ChildProcess::WaitUntil(Clock::time_point deadline) {
  while (!state_->ended) {
    if (::waitpid(state_->pid, &state_->status, WNOHANG) == state_->pid) {
      state_->ended = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int slice = static_cast<int>(std::min<long long>(left, 50));
    if (state_->pidfd >= 0) {
      pollfd p{state_->pidfd, POLLIN, 0};
      ::poll(&p, 1, slice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 2)));
    }
  }
  return true;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (state_->ended) return;
  ::kill(state_->pid, SIGTERM);
  if (!WaitUntil(Clock::now() + grace)) {
    ::kill(state_->pid, SIGKILL);
    ::waitpid(state_->pid, &state_->status, 0);
    state_->ended = true;
  }
}

ChildEnd ChildProcess::End() const {
  ChildEnd end;
  if (WIFEXITED(state_->status)) {
    end.exit_code = WEXITSTATUS(state_->status);
  } else {
    end.signalled = true;
    end.signal = WIFSIGNALED(state_->status) ? WTERMSIG(state_->status) : 0;
  }
  return end;
}

}  // namespace platform
