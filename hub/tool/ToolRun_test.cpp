#include "tool/ToolRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/PathText.h"
#include "support/Sanitized.h"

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
  ToolRunner StandIn(const std::string& body, std::uintmax_t min_free_bytes = 0) {
    const fs::path path = dir_ / "tool.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return ToolRunner(path, dir_ / "posnet_pl.lng", dir_ / "work", min_free_bytes);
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
  EXPECT_EQ(outcome.output.state, RunFile::State::kPresent);
  EXPECT_EQ(outcome.output.bytes, "[neo][a b][$(id);x][exchange.txt]");
  EXPECT_EQ(outcome.error_file.state, RunFile::State::kPresent);
  EXPECT_EQ(outcome.error_file.bytes, "E");
  EXPECT_TRUE(fs::is_empty(dir_ / "work")) << "the run directory stayed";
}

// Each run is given a request log of its own in its folder, for its
// progress; a hub whose own environment names a device log leaves it to
// the runs, as its operator asked.
TEST_F(ToolRunTest, ARunLogsItsRequestsInItsOwnFolderUnlessTheHubNamesALog) {
  const std::string body = "printf '%s' \"$VARKEL_DEVICE_LOG|$PWD\" > exchange.txt\nrm ERROR.PSN";
  ToolRequest request;
  request.read_output = true;
  {
    const auto runner = StandIn(body);
    const RunFolder folder = runner.Lay(request);
    ASSERT_TRUE(folder.Laid()) << folder.Problem();
    ASSERT_EQ(runner.RequestLog(folder), folder.Path() / kRequestLog);
    const ToolOutcome outcome = runner.Run(folder, request, std::chrono::seconds(10), [] { return false; });
    const fs::path dir = fs::canonical(folder.Path());
    EXPECT_EQ(outcome.output.bytes, Utf8(folder.Path() / kRequestLog) + "|" + Utf8(dir));
    EXPECT_FALSE(runner.RequestLog(RunFolder())) << "a folder not laid out has no log";
  }
  ::setenv("VARKEL_DEVICE_LOG", (dir_ / "operator.log").c_str(), 1);
  const auto runner = StandIn(body);
  ::unsetenv("VARKEL_DEVICE_LOG");
  const RunFolder folder = runner.Lay(request);
  EXPECT_FALSE(runner.RequestLog(folder));
  ::setenv("VARKEL_DEVICE_LOG", (dir_ / "operator.log").c_str(), 1);
  const ToolOutcome outcome = runner.Run(folder, request, std::chrono::seconds(10), [] { return false; });
  ::unsetenv("VARKEL_DEVICE_LOG");
  EXPECT_EQ(outcome.output.bytes, (dir_ / "operator.log").string() + "|" + Utf8(fs::canonical(folder.Path())));
}

// The reader runs in the tool's place, in a run folder of the same kind,
// with its list of PLUs beside the exchange file; the tool is not run.
TEST_F(ToolRunTest, TheReaderRunsInTheToolsPlaceWithItsList) {
  const fs::path reader = dir_ / "reader.sh";
  std::ofstream(reader) << "#!/bin/sh\ntest -f posnet_pl.lng || exit 3\nrm ERROR.PSN\n"
                           "{ printf '%s|' \"$@\"; cat \"$7\"; } > \"$8\"\n";
  ::chmod(reader.c_str(), 0755);
  const ToolRunner runner(dir_ / "no-tool", dir_ / "posnet_pl.lng", dir_ / "work", 0, reader);
  ToolRequest request;
  request.reader = true;
  request.arguments = {"neo", "LAN", "127.0.0.1", "6666", "3000", "goods", kListFile, kExchangeFile};
  request.list = "5\r\n9\r\n";
  request.read_output = true;
  const ToolOutcome outcome = Run(runner, request);
  EXPECT_EQ(outcome.end, ToolOutcome::End::kExited) << outcome.failure;
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.error_file.state, RunFile::State::kAbsent);
  EXPECT_EQ(outcome.output.bytes, "neo|LAN|127.0.0.1|6666|3000|goods|plu.txt|exchange.txt|5\r\n9\r\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "work")) << "the run directory stayed";

  request.reader = false;
  EXPECT_EQ(Run(runner, request).end, ToolOutcome::End::kNotStarted) << "the tool, not the reader";
}

TEST_F(ToolRunTest, TheInputIsWrittenAndNoOutputIsReadUnasked) {
  const auto runner = StandIn("cat exchange.txt; echo x > exchange.txt; rm ERROR.PSN");
  ToolRequest request;
  request.input = std::string("\"1\",\"\xA5\"\r\n");
  const ToolOutcome outcome = Run(runner, request);
  EXPECT_EQ(outcome.console, "\"1\",\"\xA5\"\r\n");
  EXPECT_EQ(outcome.output.state, RunFile::State::kAbsent);
  EXPECT_EQ(outcome.error_file.state, RunFile::State::kAbsent);
}

// The tool starts on the hub's own ERROR.PSN and, for a read-out, an empty
// exchange file: what it leaves of them is its evidence.
TEST_F(ToolRunTest, TheToolFindsTheHubsPlaceholders) {
  const auto runner = StandIn("cat ERROR.PSN; wc -c < exchange.txt");
  ToolRequest request;
  request.read_output = true;
  const ToolOutcome outcome = Run(runner, request);
  EXPECT_EQ(outcome.console, std::string(kErrorFilePlaceholder) + "0\n");
  EXPECT_EQ(outcome.error_file.state, RunFile::State::kPresent);
  EXPECT_EQ(outcome.error_file.bytes, kErrorFilePlaceholder);
  EXPECT_EQ(outcome.output.state, RunFile::State::kPresent);
  EXPECT_EQ(outcome.output.bytes, "");
}

// What stands at ERROR.PSN or the exchange file after the run: absent only
// when nothing is there; whatever is there and cannot be read whole is
// unreadable.
TEST_F(ToolRunTest, ARunsFilesAreAbsentReadOrUnreadable) {
  const struct {
    const char* make;  // shell commands run in place of the file
    RunFile::State state;
  } cases[] = {
      {"rm F", RunFile::State::kAbsent},
      {"printf 'ab' > F", RunFile::State::kPresent},
      {"rm F; mkdir F", RunFile::State::kUnreadable},
      {"rm F; ln -s missing F", RunFile::State::kUnreadable},
      {"rm F; printf x > t; ln -s t F", RunFile::State::kUnreadable},
      {"rm F; mkfifo F", RunFile::State::kUnreadable},
  };
  for (const auto& c : cases) {
    for (const std::string name : {"ERROR.PSN", "exchange.txt"}) {
      std::string make = c.make;
      for (size_t at; (at = make.find('F')) != std::string::npos;) make.replace(at, 1, name);
      const auto runner = StandIn(make);
      ToolRequest request;
      request.read_output = true;
      const ToolOutcome outcome = Run(runner, request);
      const RunFile& file = name == "ERROR.PSN" ? outcome.error_file : outcome.output;
      EXPECT_EQ(file.state, c.state) << make;
      EXPECT_EQ(file.problem.empty(), c.state != RunFile::State::kUnreadable) << make << ": " << file.problem;
    }
  }
}

// The console comes through a pipe: bounded, the rest drained so that the
// tool is never held up by it.
TEST_F(ToolRunTest, TheConsoleIsKeptUpToItsLimit) {
  const auto runner = StandIn("head -c 1000000 /dev/zero; echo done >&2");
  const ToolOutcome outcome = Run(runner, ToolRequest{});
  EXPECT_EQ(outcome.end, ToolOutcome::End::kExited);
  EXPECT_EQ(outcome.console, std::string(kConsoleLimit, '\0'));
  EXPECT_EQ(outcome.console_dropped, 1000005u - kConsoleLimit);
  EXPECT_TRUE(outcome.console_problem.empty()) << outcome.console_problem;
}

// A run that took its own directory away leaves nothing to read, and the
// outcome says so (a job takes it for no evidence of success, Job_test).
TEST_F(ToolRunTest, ARunDirectoryThatCannotBeReadIsSaidSo) {
  const auto runner = StandIn("rm -rf \"$PWD\"");
  const ToolOutcome outcome = Run(runner, ToolRequest{});
  EXPECT_EQ(outcome.end, ToolOutcome::End::kExited);
  EXPECT_FALSE(outcome.folder_problem.empty());
}

// A hub out of descriptors (EMFILE) after the run cannot read what the run
// left; it must not find the files absent, as a clean run leaves them.
TEST_F(ToolRunTest, AHubOutOfDescriptorsFindsWhatTheRunLeftUnreadable) {
  if (varkel::testkit::kSanitized) GTEST_SKIP() << "the sanitizer runtime needs free descriptors of its own";
  const auto runner = StandIn("sleep 0.5; printf 'x' > ERROR.PSN");
  std::vector<int> held;
  const auto exhaust = [&] {
    for (int fd; held.empty() && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    return false;
  };
  ToolRequest request;
  request.read_output = true;
  const ToolOutcome outcome = runner.Run(request, std::chrono::seconds(30), exhaust);
  for (const int fd : held) ::close(fd);
  ASSERT_FALSE(held.empty());
  // Neither file is taken for absent: each is unreadable, with the reason.
  EXPECT_FALSE(outcome.folder_problem.empty());
  EXPECT_EQ(outcome.error_file.state, RunFile::State::kUnreadable) << outcome.error_file.problem;
  EXPECT_FALSE(outcome.error_file.problem.empty());
  EXPECT_EQ(outcome.output.state, RunFile::State::kUnreadable) << outcome.output.problem;
  EXPECT_FALSE(outcome.output.problem.empty());
}

// A file system with less free space than a run needs starts no run.
TEST_F(ToolRunTest, ARunWithoutFreeSpaceIsNotStarted) {
  const auto runner = StandIn("touch \"" + (dir_ / "started").string() + "\"", std::uintmax_t{1} << 62);
  const ToolOutcome outcome = Run(runner, ToolRequest{});
  EXPECT_EQ(outcome.end, ToolOutcome::End::kNotStarted);
  EXPECT_NE(outcome.failure.find("bytes free"), std::string::npos) << outcome.failure;
  EXPECT_FALSE(fs::exists(dir_ / "started"));
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

// The run directories of an earlier life go when a runner is made; nothing
// else in the work directory does, nor what a link there leads to.
// A run in two steps: the directory laid out first, with the input and the
// placeholders in it, the run in it leaving it (the outcome read) for its
// owner, which removes it, as does a folder that was laid out and never
// run. A folder that could not be laid out runs nothing and says why.
TEST_F(ToolRunTest, ALaidOutFolderIsTheRunsUntilItsOwnerLetsItGo) {
  const auto runner = StandIn("cat exchange.txt; rm ERROR.PSN; echo left > more.txt");
  ToolRequest request;
  request.input = std::string("\"1\",\"\xA5\"\r\n");
  request.folder_tag = "job-1";
  {
    const RunFolder unused = runner.Lay(request);
    ASSERT_TRUE(unused.Laid());
    EXPECT_EQ(unused.Path().parent_path(), dir_ / "work");
    EXPECT_TRUE(fs::exists(unused.Path() / "ERROR.PSN"));
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "work")) << "a folder never run stayed";
  RunFolder folder = runner.Lay(request);
  const ToolOutcome outcome = runner.Run(folder, request, std::chrono::seconds(10), [] { return false; });
  EXPECT_EQ(outcome.end, ToolOutcome::End::kExited);
  EXPECT_EQ(outcome.console, *request.input);
  EXPECT_EQ(outcome.error_file.state, RunFile::State::kAbsent);
  EXPECT_TRUE(fs::exists(folder.Path() / "more.txt")) << "the run took its folder away from its owner";
  RunFolder moved = std::move(folder);
  EXPECT_FALSE(folder.Laid());
  moved.Remove();
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));

  const auto full = StandIn("exit 0", ~std::uintmax_t{0} / 2);
  const RunFolder none = full.Lay(request);
  EXPECT_FALSE(none.Laid());
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));
  const ToolOutcome refused = full.Run(none, request, std::chrono::seconds(10), [] { return false; });
  EXPECT_EQ(refused.end, ToolOutcome::End::kNotStarted);
  EXPECT_EQ(refused.failure, none.Problem());
  EXPECT_NE(refused.failure.find("the command was not started"), std::string::npos);
}

TEST_F(ToolRunTest, AnEarlierLifesRunDirectoriesAreRemoved) {
  const fs::path work = dir_ / "work";
  fs::create_directories(work / "varkel-hub-run-abc123" / "inner");
  std::ofstream(work / "varkel-hub-run-abc123" / "ERROR.PSN") << "x";
  fs::create_directories(dir_ / "elsewhere");
  std::ofstream(dir_ / "elsewhere" / "keep") << "x";
  fs::create_directory_symlink(dir_ / "elsewhere", work / "varkel-hub-run-link");
  std::ofstream(work / "varkel-hub-run-file") << "x";
  fs::create_directories(work / "other-run-abc123");
  StandIn("true");
  EXPECT_FALSE(fs::exists(work / "varkel-hub-run-abc123"));
  EXPECT_TRUE(fs::is_symlink(work / "varkel-hub-run-link"));
  EXPECT_TRUE(fs::exists(dir_ / "elsewhere" / "keep"));
  EXPECT_TRUE(fs::is_regular_file(work / "varkel-hub-run-file"));
  EXPECT_TRUE(fs::is_directory(work / "other-run-abc123"));
}

// Left alone the stand-in would end well, long after the limit, and say so;
// the sleep it leaves behind when stopped would hold the console open.
TEST_F(ToolRunTest, ARunOverItsLimitIsStopped) {
  const auto runner = StandIn("trap 'exit 0' TERM; sleep 20 & wait; echo ran its course");
  const ToolOutcome outcome = Run(runner, ToolRequest{}, 300);
  EXPECT_EQ(outcome.end, ToolOutcome::End::kStopped);
  EXPECT_NE(outcome.failure.find("limit"), std::string::npos);
  EXPECT_EQ(outcome.console, "") << "the run went on to its end";
  EXPECT_EQ(outcome.console_problem, "") << "what the run left running held its console";
}

TEST_F(ToolRunTest, AToolThatCannotStartIsSaidSo) {
  const ToolRunner runner(dir_ / "missing", dir_ / "posnet_pl.lng", dir_ / "work");
  const ToolOutcome outcome = Run(runner, ToolRequest{});
  EXPECT_EQ(outcome.end, ToolOutcome::End::kNotStarted);
  EXPECT_NE(outcome.failure.find("cannot start"), std::string::npos);
}

}  // namespace
}  // namespace varkel::hub
