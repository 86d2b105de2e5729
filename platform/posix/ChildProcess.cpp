#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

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

// One descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The steps of a start the child itself takes, to tell the caller which one
// failed.
enum class ChildStep : int { kDeathSignal, kGroup, kStreams, kDirectory, kProgram };

const char* StepText(ChildStep step) {
  switch (step) {
    case ChildStep::kDeathSignal: return "cannot tie the child to its parent";
    case ChildStep::kGroup: return "cannot give the child a process group";
    case ChildStep::kStreams: return "cannot give the child its standard streams";
    case ChildStep::kDirectory: return "cannot enter the working directory";
    case ChildStep::kProgram: return "cannot run the program";
  }
  return "cannot start";
}

// Everything the child needs between its start and its exec, prepared
// before the start: in between, a child of a threaded program, which shares
// the caller's memory besides (see Spawn), may call only what is safe in a
// signal handler (no allocation, no lock) and changes nothing of the
// caller's but errno.
struct ChildPlan {
  pid_t parent;
  int input;   // the null device
  int output;  // the pipe's writing end
  int report;  // a close-on-exec pipe: the failed step and errno, or nothing once exec succeeded
  long max_fd;
  const char* directory;
  const char* program;
  char* const* argv;
  char* const* envp;
};

// The functions the child runs before its exec are left out of the address
// sanitizer's checks (in the builds that have it): on a stack it was never
// told of, the sanitizer takes each call that does not return for a fault.
[[noreturn]] __attribute__((no_sanitize("address"))) void Fail(const ChildPlan& plan, ChildStep step) {
  const int message[2] = {static_cast<int>(step), errno};
  [[maybe_unused]] const ssize_t n = ::write(plan.report, message, sizeof message);
  ::_exit(127);
}

// Closes every descriptor from `from` to `to`; close_range where the kernel
// has it, one by one where it has not.
void CloseRange(int from, long to) {
  if (from > to) return;
  if (::close_range(static_cast<unsigned>(from), static_cast<unsigned>(std::min<long>(to, ~0U)), 0) == 0) return;
  for (long fd = from; fd <= to; ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] __attribute__((no_sanitize("address"))) void RunChild(const ChildPlan& plan) {
  // Killed when the thread that started it ends, its process's death by
  // SIGKILL included (that thread waits for the exec, so it cannot end
  // before this line unless the whole process dies, which getppid shows).
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) Fail(plan, ChildStep::kDeathSignal);
  if (::getppid() != plan.parent) ::_exit(127);
  // A process group of its own: whatever it leaves running when it ends is
  // ended with it (see Reap).
  if (::setpgid(0, 0) != 0) Fail(plan, ChildStep::kGroup);

  // The sources go above 2 first, so that no dup2 is onto itself (which
  // would keep close-on-exec) when the caller had a standard stream closed.
  const int input = ::fcntl(plan.input, F_DUPFD_CLOEXEC, 3);
  const int output = ::fcntl(plan.output, F_DUPFD_CLOEXEC, 3);
  if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) {
    Fail(plan, ChildStep::kStreams);
  }
  // Nothing of the caller's beyond the three streams; the report pipe goes
  // with the exec.
  CloseRange(3, plan.report - 1L);
  CloseRange(plan.report + 1, plan.max_fd);
  if (::chdir(plan.directory) != 0) Fail(plan, ChildStep::kDirectory);

  // The caller may catch, block and ignore signals for itself; the child
  // starts with the defaults, so that SIGTERM stops it and a closed pipe
  // ends it.
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction old {};
    if (s == SIGKILL || s == SIGSTOP || ::sigaction(s, nullptr, &old) != 0) continue;
    const bool reset = s == SIGTERM || s == SIGINT || s == SIGPIPE || s == SIGHUP;
    if (old.sa_handler != SIG_DFL && (reset || old.sa_handler != SIG_IGN)) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      ::sigaction(s, &dfl, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  Fail(plan, ChildStep::kProgram);
}

// The child's entry point on the stack of its own that Spawn gives it.
__attribute__((no_sanitize("address"))) int ChildEntry(void* plan) { RunChild(*static_cast<const ChildPlan*>(plan)); }

// The stack the child runs on until its exec: mapped for the start alone,
// since the child shares the caller's memory and so cannot use the stack of
// the thread it came from, which that thread resumes on.
class ChildStack {
 public:
  static constexpr size_t kSize = 256 * 1024;
  ChildStack()
      : base_(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {}
  ~ChildStack() {
    if (Mapped()) ::munmap(base_, kSize);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  bool Mapped() const { return base_ != MAP_FAILED; }
  // Where the child's stack starts: its end, as stacks grow down on every
  // target the tool is built for.
  void* Top() const { return static_cast<char*>(base_) + kSize; }

 private:
  void* base_;
};

// Starts the child the way vfork does: sharing the caller's memory, with the
// caller's thread held until the child's exec (or its end). The copy of
// the caller's memory that fork makes, only for the exec to throw it away,
// cost the hub close to a millisecond a start, half the tool's own run; the
// child needs no copy, since until its exec it makes only calls that are
// safe in a signal handler. Not posix_spawn: it cannot tie the child to its
// parent's death.
// -1, with errno, when the system would not.
pid_t Spawn(const ChildPlan& plan) {
  ChildStack stack;
  if (!stack.Mapped()) return -1;
  return ::clone(ChildEntry, stack.Top(), CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildPlan*>(&plan));
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  int pidfd = -1;  // -1 where the kernel has no pidfd_open: the wait then polls
  bool ended = false;
  int status = 0;
  Descriptor output;     // the pipe's reading end, non-blocking; kept open with the object
  bool drained = false;  // the pipe's end was reached, or reading it failed
  size_t limit = 0;
  ChildOutput out;

  ~State() {
    if (pidfd >= 0) ::close(pidfd);
  }

  // Takes the child's end (`how`: 0 or WNOHANG); true once it has ended.
  // What it left running in its group goes too, so that nothing keeps its
  // output open or runs on unowned. The group is killed while the child is
  // still a zombie: until it is reaped its number cannot pass to another.
  bool Reap(int how) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | how) != 0 || info.si_pid != pid) {
      return false;
    }
    ::kill(-pid, SIGKILL);
    if (::waitpid(pid, &status, 0) != pid) return false;
    ended = true;
    return true;
  }

  // Reads what the pipe holds now, keeping the first `limit` bytes.
  void ReadAvailable() {
    char buffer[65536];
    while (!drained) {
      const ssize_t n = ::read(output.Get(), buffer, sizeof buffer);
      if (n > 0) {
        const size_t take = std::min(static_cast<size_t>(n), limit - std::min(limit, out.bytes.size()));
        out.bytes.append(buffer, take);
        out.dropped += static_cast<size_t>(n) - take;
      } else if (n == 0) {
        out.complete = true;
        drained = true;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return;
      } else if (errno != EINTR) {
        out.problem = std::string("cannot read the child's output: ") + std::strerror(errno);
        drained = true;
      }
    }
  }

  // Waits up to `ms` for the child's end or its output, reading the output.
  void PollOnce(int ms) {
    pollfd p[2];
    nfds_t n = 0;
    if (!drained) p[n++] = {output.Get(), POLLIN, 0};
    if (pidfd >= 0) p[n++] = {pidfd, POLLIN, 0};
    if (pidfd < 0) ms = std::min(ms, 2);
    ::poll(p, n, ms);
    ReadAvailable();
  }
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
  if (state_->pid > 0 && !state_->ended) {
    ::kill(state_->pid, SIGKILL);
    state_->Reap(0);
  }
}

bool ChildProcess::Start(const ChildStart& start, std::string& failure) {
  std::vector<std::string> argv_text{start.program.string()};
  argv_text.insert(argv_text.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv = Pointers(argv_text);
  std::vector<std::string> env_text = EnvironmentWith(start.environment);
  std::vector<char*> envp = Pointers(env_text);
  const std::string program = start.program.string();
  const std::string directory = start.directory.string();

  Descriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int out[2];
  int report[2];
  if (input.Get() < 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    failure = std::string("cannot prepare the child's standard streams: ") + std::strerror(errno);
    return false;
  }
  Descriptor out_read(out[0]);
  Descriptor out_write(out[1]);
  if (::pipe2(report, O_CLOEXEC) != 0) {
    failure = std::string("cannot prepare the child's start: ") + std::strerror(errno);
    return false;
  }
  Descriptor report_read(report[0]);
  Descriptor report_write(report[1]);
  rlimit files{};
  const long max_fd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1L << 20)) - 1
                          : 65535;
  const ChildPlan plan{::getpid(),        input.Get(),     out_write.Get(), report_write.Get(), max_fd,
                       directory.c_str(), program.c_str(), argv.data(),     envp.data()};

  // No signal handler of the caller runs in the child before it has set
  // its own signals up.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = Spawn(plan);
  const int start_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    failure = std::string("cannot start a process: ") + std::strerror(start_error);
    return false;
  }
  input.Close();
  out_write.Close();
  report_write.Close();

  int message[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(report_read.Get(), message, sizeof message);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof message)) {
    ::waitpid(pid, nullptr, 0);
    failure = std::string(StepText(static_cast<ChildStep>(message[0]))) + ": " + std::strerror(message[1]);
    return false;
  }
  state_->pid = pid;
  state_->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ::fcntl(out_read.Get(), F_SETFL, ::fcntl(out_read.Get(), F_GETFL) | O_NONBLOCK);
  state_->output.Reset(out_read.Release());
  state_->limit = start.output_limit;
  return true;
}

long ChildProcess::Id() const { return state_->pid; }

bool ChildProcess::WaitUntil(Clock::time_point deadline) {
  while (!state_->ended) {
    if (state_->Reap(WNOHANG)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      state_->ReadAvailable();
      return false;
    }
    state_->PollOnce(static_cast<int>(std::min<long long>(left, 50)));
  }
  return true;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (state_->ended) return;
  ::kill(state_->pid, SIGTERM);
  if (!WaitUntil(Clock::now() + grace)) {
    ::kill(state_->pid, SIGKILL);
    state_->Reap(0);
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

ChildOutput ChildProcess::TakeOutput() {
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!state_->drained && Clock::now() < until) {
    pollfd p{state_->output.Get(), POLLIN, 0};
    ::poll(&p, 1, 100);
    state_->ReadAvailable();
  }
  if (!state_->drained) {
    state_->out.problem = "the child's output stayed open after its end";
    state_->drained = true;
  }
  return std::move(state_->out);
}

}  // namespace platform
