// What POSIX adds to a child's start and stop: signals, the descriptors it
// inherits, its death with its parent.
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Folders.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class PosixChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateFolder(fs::temp_directory_path(), "childprocess-test-");
    start_.directory = dir_;
    start_.program = ProgramFolder() / "platform_test_child";
  }
  void TearDown() override { fs::remove_all(dir_); }

  ChildEnd RunToStop(const std::string& what) {
    start_.arguments = {what};
    ChildProcess child;
    std::string failure;
    EXPECT_TRUE(child.Start(start_, failure)) << failure;
    // Time for the child to set up its signals.
    EXPECT_FALSE(child.WaitUntil(Clock::now() + 300ms));
    child.Stop(300ms);
    EXPECT_TRUE(child.WaitUntil(Clock::now()));
    return child.End();
  }

  fs::path dir_;
  ChildStart start_;
};

TEST_F(PosixChildTest, AStopAsksWithSigtermAndThenKills) {
  const ChildEnd asked = RunToStop("sleep");
  EXPECT_TRUE(asked.signalled);
  EXPECT_EQ(asked.signal, SIGTERM);
  const ChildEnd killed = RunToStop("stubborn");
  EXPECT_TRUE(killed.signalled);
  EXPECT_EQ(killed.signal, SIGKILL);
}

// A caller (the hub) blocks SIGTERM and ignores SIGPIPE for itself; the
// child must inherit neither, or a stop would not stop it.
TEST_F(PosixChildTest, TheChildStartsWithDefaultSignals) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &term, &before);
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  // The shell reads its own masks with builtins alone: while it starts a
  // child (with vfork) it blocks every signal for a moment, which a child
  // reading them could see.
  start_.program = "/bin/sh";
  start_.arguments = {"-c",
                      "while read -r line; do case $line in SigBlk*|SigIgn*) echo \"$line\";; esac; done "
                      "< /proc/$$/status"};
  ChildProcess child;
  std::string failure;
  ASSERT_TRUE(child.Start(start_, failure)) << failure;
  ASSERT_TRUE(child.WaitUntil(Clock::now() + 60s));
  std::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  const std::string console = child.TakeOutput().bytes;
  // Masks of the standard signals (1 to 31); the C library keeps a few of
  // its own above them.
  const auto standard = [&](const char* name) {
    const size_t at = console.find(name);
    EXPECT_NE(at, std::string::npos) << console;
    return std::stoull(console.substr(at + std::string(name).size()), nullptr, 16) & 0x7FFFFFFFull;
  };
  EXPECT_EQ(standard("SigBlk:\t"), 0u) << console;
  EXPECT_EQ(standard("SigIgn:\t"), 0u) << console;
}

// Descriptors the caller left open to children (a socket, a file without
// close-on-exec) stay with the caller: the child has its three streams.
TEST_F(PosixChildTest, TheChildInheritsOnlyItsStandardStreams) {
  const int file = ::open("/dev/null", O_RDONLY);
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(socket, 0);
  start_.arguments = {"descriptors"};
  ChildProcess child;
  std::string failure;
  ASSERT_TRUE(child.Start(start_, failure)) << failure;
  ASSERT_TRUE(child.WaitUntil(Clock::now() + 60s));
  ::close(file);
  ::close(socket);
  EXPECT_EQ(child.TakeOutput().bytes, "fds=0,1,2\n");
}

// A parent killed outright (SIGKILL: no destructor runs) takes its child
// with it.
TEST_F(PosixChildTest, TheChildDiesWithItsParent) {
  start_.arguments = {"parent"};
  ChildProcess parent;
  std::string failure;
  ASSERT_TRUE(parent.Start(start_, failure)) << failure;
  long id = 0;
  for (const auto until = Clock::now() + 30s; id == 0 && Clock::now() < until;) {
    std::ifstream in(dir_ / "child.id");
    if (!(in >> id)) std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(id, 0) << "the parent never started its child";
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0));
  ASSERT_GE(pidfd, 0) << "the child had already gone";
  ::kill(static_cast<pid_t>(parent.Id()), SIGKILL);
  pollfd p{pidfd, POLLIN, 0};
  const int ready = ::poll(&p, 1, 10000);
  if (ready != 1) ::kill(static_cast<pid_t>(id), SIGKILL);
  ::close(pidfd);
  EXPECT_EQ(ready, 1) << "the child ran on after its parent was killed";
  ASSERT_TRUE(parent.WaitUntil(Clock::now() + 60s));
  EXPECT_EQ(parent.End().signal, SIGKILL);
}

// The child shares the caller's memory until its exec: a step that fails
// there still reaches the caller, named, with the system's reason.
TEST_F(PosixChildTest, AStepThatFailsInTheChildIsNamed) {
  struct Case {
    const char* what;
    fs::path program;
    fs::path directory;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no folder", start_.program, dir_ / "missing", "cannot enter the working directory: No such file or directory"},
      {"no program", dir_ / "missing", dir_, "cannot run the program: No such file or directory"},
      {"not a program", dir_, dir_, "cannot run the program: Permission denied"},
  };
  for (const auto& c : cases) {
    start_.program = c.program;
    start_.directory = c.directory;
    ChildProcess child;
    std::string failure;
    EXPECT_FALSE(child.Start(start_, failure)) << c.what;
    EXPECT_EQ(failure, c.expected) << c.what;
  }
}

// The hub's lanes start their tools at the same moment: each start, held
// until its child's exec, gets the child of its own arguments.
TEST_F(PosixChildTest, StartsFromManyThreadsAtOnceKeepTheirOwnChildren) {
  constexpr int kThreads = 4;
  constexpr int kStarts = 25;
  std::vector<std::vector<int>> codes(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kStarts; ++i) {
        ChildStart start = start_;
        start.arguments = {"exit", std::to_string(t * kStarts + i)};
        ChildProcess child;
        if (!child.Start(start, failures[t]) || !child.WaitUntil(Clock::now() + 60s)) return;
        codes[t].push_back(child.End().signalled ? -1 : child.End().exit_code);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    std::vector<int> expected;
    for (int i = 0; i < kStarts; ++i) expected.push_back(t * kStarts + i);
    EXPECT_EQ(codes[t], expected) << "thread " << t << ": " << failures[t];
  }
}

TEST(PosixFoldersTest, APrivateFolderIsTheUsersAlone) {
  const fs::path folder = MakePrivateFolder(fs::temp_directory_path(), "folders-test-");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::remove(folder);
}

}  // namespace
}  // namespace platform
