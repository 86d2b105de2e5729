#include "ToolRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
