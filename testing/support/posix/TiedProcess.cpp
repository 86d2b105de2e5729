#include "support/TiedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace varkel::testkit {
namespace {

int OpenOrThrow(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

// Between fork and exec the child of a threaded program may only make
// system calls: everything it needs is ready before the fork, and a failure
// goes back as an errno through `report`, which exec closes.
[[noreturn]] void BecomeChild(pid_t parent, char* const* argv, int in, int out, int err, int report) {
  int failed = 0;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failed = errno;
  // The parent may have ended before the signal was asked for.
  if (failed == 0 && ::getppid() != parent) ::_exit(127);
  if (failed == 0 && (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)) failed = errno;
  if (failed == 0) {
    ::execve(argv[0], argv, environ);
    failed = errno;
  }
  (void)!::write(report, &failed, sizeof failed);
  ::_exit(127);
}

}  // namespace

pid_t StartTiedProcess(const std::vector<std::string>& command, const std::string& out, const std::string& err) {
  std::vector<std::string> text = command;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int in = OpenOrThrow("/dev/null", O_RDONLY);
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = out == err ? out_fd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int report[2] = {-1, -1};
  const bool ready = out_fd >= 0 && err_fd >= 0 && ::pipe2(report, O_CLOEXEC) == 0;
  const int open_errno = errno;
  const pid_t parent = ::getpid();
  const pid_t pid = ready ? ::fork() : -1;
  const int fork_errno = errno;
  if (pid == 0) BecomeChild(parent, argv.data(), in, out_fd, err_fd, report[1]);
  ::close(in);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0 && err_fd != out_fd) ::close(err_fd);
  if (report[1] >= 0) ::close(report[1]);
  if (!ready) throw std::runtime_error("cannot open the output of " + command[0] + ": " + std::strerror(open_errno));
  if (pid < 0) {
    ::close(report[0]);
    throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(fork_errno));
  }
  int failed = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &failed, sizeof failed);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == sizeof failed) {
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(failed));
  }
  return pid;
}

}  // namespace varkel::testkit
