// The harness's own promise: a test whose process dies half-way (an abort,
// a crash: no destructor runs) leaves no hub and no emulated register
// behind, and none of them holds the output the test runner reads, so the
// runner hears the test's end at once instead of at its time-out.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "HubHarness.h"
#include "support/Emulator.h"

namespace varkel::testkit {
namespace {

// Reads `fd` until its end; false when no end came within 20 s of silence.
bool ReadsToTheEnd(int fd) {
  char buffer[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 20000) <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Waits for `pid`, a child of this process (or an orphan of one, this
// process being a subreaper); false when it has not ended within 20 s.
bool Ends(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    ::usleep(10000);
  }
  return false;
}

TEST(HubHarnessTest, ATestProcessThatDiesHalfWayLeavesNoHubNorRegisterRunning) {
  TestTempDir dir("harness");
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const std::string pids = dir.Path("pids");
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // A test as the runner starts it, its output a pipe, that starts a
    // register and a hub and then dies without a destructor running.
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    ::close(output[0]);
    ::close(output[1]);
    try {
      EmulatorProcess emulator(dir.Path("r1.db"));
      HubProcess hub({{"registers", nlohmann::json::array({{{"id", "r1"},
                                                            {"model", "neo"},
                                                            {"link", "LAN"},
                                                            {"host", "127.0.0.1"},
                                                            {"tcp_port", emulator.Port()},
                                                            {"timeout", 3000}}})}},
                     dir.Path("hub"));
      std::ofstream(pids) << emulator.Pid() << " " << hub.Pid() << "\n";
      std::_Exit(3);  // within the objects' lives: the file was closed, they were not
    } catch (...) {
    }
    std::_Exit(4);
  }
  ::close(output[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  pid_t emulator = -1, hub = -1;
  std::ifstream(pids) >> emulator >> hub;
  ASSERT_GT(emulator, 0) << "the stand-in test did not start its register and hub";
  ASSERT_GT(hub, 0);
  EXPECT_TRUE(ReadsToTheEnd(output[0])) << "something the test started still holds its output";
  ::close(output[0]);
  for (const pid_t left : {emulator, hub}) {
    if (Ends(left)) continue;
    ADD_FAILURE() << (left == hub ? "the hub" : "the register") << " outlived its test";
    ::kill(left, SIGKILL);
    ::waitpid(left, nullptr, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace varkel::testkit
