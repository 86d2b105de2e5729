// What POSIX adds to a child's start and stop: signals.
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>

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
    start_.output = dir_ / "console.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }

  ChildEnd RunToStop(const std::string& what) {
    start_.program = ProgramFolder() / "platform_test_child";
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
  std::ifstream in(start_.output);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string console = bytes.str();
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

TEST(PosixFoldersTest, APrivateFolderIsTheUsersAlone) {
  const fs::path folder = MakePrivateFolder(fs::temp_directory_path(), "folders-test-");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::remove(folder);
}

}  // namespace
}  // namespace platform
