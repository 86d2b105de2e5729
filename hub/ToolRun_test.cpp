#include "ToolRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;

class ToolRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hub-toolrun-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "work");
    std::ofstream(dir_ / "posnet_pl.lng") << "0 OK Bez błędu\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stand-in for the tool: a shell script.
  ToolRunner StandIn(const std::string& body) {
    const fs::path path = dir_ / "tool.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return ToolRunner(path, dir_ / "posnet_pl.lng", dir_ / "work");
  }
  ToolOutcome Run(const ToolRunner& runner, const ToolRequest& request, int limit_ms = 10000) {
    return runner.Run(request, std::chrono::milliseconds(limit_ms), [] { return false; });
  }

  fs::path dir_;
};

TEST_F(ToolRunTest, ArgumentsGoAsTheyAreAndTheFilesComeBack) {
  const auto runner = StandIn(
      "test -f posnet_pl.lng || exit 3\n"
      "for a in \"$@\"; do printf '[%s]' \"$a\"; done > exchange.txt\n"
      "printf 'E' > ERROR.PSN");
  ToolRequest request;
  request.arguments = {"neo", "a b", "$(id);x", "exchange.txt"};
  request.read_output = true;
  const ToolOutcome outcome = Run(runner, request);
  EXPECT_EQ(outcome.end, ToolOutcome::End::kExited);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.output, "[neo][a b][$(id);x][exchange.txt]");
  EXPECT_EQ(outcome.error_file, "E");
  EXPECT_TRUE(fs::is_empty(dir_ / "work")) << "the run directory stayed";
}

TEST_F(ToolRunTest, TheInputIsWrittenAndNoOutputIsReadUnasked) {
  const auto runner = StandIn("cat exchange.txt; echo x > exchange.txt");
  ToolRequest request;
  request.input = std::string("\"1\",\"\xA5\"\r\n");
  const ToolOutcome outcome = Run(runner, request);
  EXPECT_EQ(outcome.console, "\"1\",\"\xA5\"\r\n");
  EXPECT_FALSE(outcome.output);
  EXPECT_FALSE(outcome.error_file);
}

// The hub blocks SIGTERM and ignores SIGPIPE for itself; the tool must not
// inherit either, or a stop would not stop it.
TEST_F(ToolRunTest, TheToolStartsWithDefaultSignals) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &term, &before);
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  // The shell reads its own masks with builtins alone: while it starts a
  // child (with vfork) it blocks every signal for a moment, which a child
  // reading them could see.
  const auto runner =
      StandIn("while read -r line; do case $line in SigBlk*|SigIgn*) echo \"$line\";; esac; done < /proc/$$/status");
  const ToolOutcome outcome = Run(runner, ToolRequest{});
  std::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Masks of the standard signals (1 to 31); the C library keeps a few of
  // its own above them.
  const auto standard = [&](const char* name) {
    const size_t at = outcome.console.find(name);
    EXPECT_NE(at, std::string::npos) << outcome.console;
    return std::stoull(outcome.console.substr(at + std::string(name).size()), nullptr, 16) & 0x7FFFFFFFull;
  };
  EXPECT_EQ(standard("SigBlk:\t"), 0u) << outcome.console;
  EXPECT_EQ(standard("SigIgn:\t"), 0u) << outcome.console;
}

TEST_F(ToolRunTest, ARunOverItsLimitIsStopped) {
  const auto runner = StandIn("trap 'exit 0' TERM; sleep 20 & wait");
  const auto started = std::chrono::steady_clock::now();
  const ToolOutcome outcome = Run(runner, ToolRequest{}, 300);
  EXPECT_EQ(outcome.end, ToolOutcome::End::kStopped);
  EXPECT_NE(outcome.failure.find("limit"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(ToolRunTest, AToolThatCannotStartIsSaidSo) {
  const ToolRunner runner(dir_ / "missing", dir_ / "posnet_pl.lng", dir_ / "work");
  const ToolOutcome outcome = Run(runner, ToolRequest{});
  EXPECT_EQ(outcome.end, ToolOutcome::End::kNotStarted);
  EXPECT_NE(outcome.failure.find("cannot start"), std::string::npos);
}

}  // namespace
}  // namespace varkel::hub
