// Child processes started through the seam, with a small program of the
// tests' own (testchild/) that reports what it got.
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/Environment.h"
#include "platform/Folders.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateFolder(fs::temp_directory_path(), "childprocess-test-");
    start_.program = ProgramFolder() / ProgramFileName("platform_test_child");
    // A working folder whose name needs more than one code page.
    start_.directory = dir_ / fs::path(u8"katalog zażółć");
    fs::create_directory(start_.directory);
  }
  void TearDown() override { EXPECT_TRUE(RemoveFolderTree(dir_)); }

  // The child's output; a Windows program's line ends are CR LF.
  static std::string Output(ChildProcess& child) {
    ChildOutput output = child.TakeOutput();
    EXPECT_TRUE(output.complete) << output.problem;
    std::erase(output.bytes, '\r');
    return output.bytes;
  }

  void Start(ChildProcess& child) {
    std::string failure;
    ASSERT_TRUE(child.Start(start_, failure)) << failure;
  }

  fs::path dir_;
  ChildStart start_;
};

// The arguments that quoting or a shell would get wrong arrive as they were;
// the added environment entry takes the place of the caller's, whose other
// entries pass; the child's input is empty and both its output streams come
// through the pipe.
TEST_F(ChildProcessTest, TheChildGetsItsArgumentsFolderAndEnvironment) {
  const std::vector<std::string> arguments = {
      "plain",      "",       "a b",  "a\"b",      "\"",          "a\\b", "a\\\\\"b",
      "trailing\\", "a b\\",  "\\\"", "tab\there", "line\nbreak", "  ",   "zażółć gęślą jaźń",
      "$(id);x",    "%PATH%", "*",    "a&b|c>d"};
  start_.arguments = {"report"};
  start_.arguments.insert(start_.arguments.end(), arguments.begin(), arguments.end());
  start_.environment = {"VARKEL_TEST_ADDED=dodany"};
  SetEnvironmentValue("VARKEL_TEST_ADDED", "the caller's");
  SetEnvironmentValue("VARKEL_TEST_INHERITED", "tak");

  ChildProcess child;
  Start(child);
  ASSERT_TRUE(child.WaitUntil(Clock::now() + 60s));
  SetEnvironmentValue("VARKEL_TEST_ADDED", "");
  SetEnvironmentValue("VARKEL_TEST_INHERITED", "");

  std::string expected =
      "cwd=" + Utf8(start_.directory) + "\nVARKEL_TEST_ADDED=dodany\nVARKEL_TEST_INHERITED=tak\nstdin=0\n";
  for (const auto& a : arguments) expected += "[" + a + "]\n";
  expected += "on stderr\n";
  EXPECT_EQ(Output(child), expected);
  EXPECT_FALSE(child.End().signalled);
  EXPECT_EQ(child.End().exit_code, 0);
}

TEST_F(ChildProcessTest, TheExitCodeComesBack) {
  for (const int code : {0, 1, 42, 255}) {
    start_.arguments = {"exit", std::to_string(code)};
    ChildProcess child;
    Start(child);
    ASSERT_TRUE(child.WaitUntil(Clock::now() + 60s)) << code;
    EXPECT_FALSE(child.End().signalled) << code;
    EXPECT_EQ(child.End().exit_code, code);
  }
}

// A child that writes far more than the pipe holds is never held up by it:
// the output is read while the caller waits, its start kept, the rest
// counted and dropped.
TEST_F(ChildProcessTest, OutputBeyondItsLimitIsDrainedAndCounted) {
  start_.arguments = {"chatter", "400000"};
  start_.output_limit = 64 * 1024;
  ChildProcess child;
  Start(child);
  ASSERT_TRUE(child.WaitUntil(Clock::now() + 60s)) << "the child stayed blocked on its output";
  const ChildOutput output = child.TakeOutput();
  EXPECT_TRUE(output.complete) << output.problem;
  EXPECT_EQ(output.bytes.size(), 64u * 1024);
  EXPECT_EQ(output.bytes.substr(0, 99), std::string(99, 'x'));
  EXPECT_GE(output.bytes.size() + output.dropped, 400000u);
  EXPECT_EQ(child.End().exit_code, 0);
}

TEST_F(ChildProcessTest, AChildPastTheDeadlineRunsOnUntilStopped) {
  start_.arguments = {"sleep"};
  ChildProcess child;
  Start(child);
  EXPECT_FALSE(child.WaitUntil(Clock::now() + 200ms));
  EXPECT_FALSE(child.WaitUntil(Clock::now() - 1s)) << "a deadline past only looks";
  child.Stop(5s);
  EXPECT_TRUE(child.WaitUntil(Clock::now()));
  const ChildEnd end = child.End();
  EXPECT_TRUE(end.signalled || end.exit_code == ChildProcess::kKilledExitCode) << end.exit_code;
}

TEST_F(ChildProcessTest, AProgramThatIsNotThereIsNotStarted) {
  start_.program = dir_ / ProgramFileName("missing");
  ChildProcess child;
  std::string failure;
  EXPECT_FALSE(child.Start(start_, failure));
  EXPECT_FALSE(failure.empty());
}

TEST(FoldersTest, EachPrivateFolderIsNew) {
  const fs::path parent = MakePrivateFolder(fs::temp_directory_path(), "folders-test-");
  const fs::path a = MakePrivateFolder(parent, "run-");
  const fs::path b = MakePrivateFolder(parent, "run-");
  EXPECT_NE(a, b);
  for (const auto& folder : {a, b}) {
    EXPECT_EQ(folder.parent_path(), parent);
    EXPECT_EQ(folder.filename().string().rfind("run-", 0), 0u) << folder;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
  }
  EXPECT_THROW(MakePrivateFolder(parent / "missing", "run-"), std::runtime_error);
  EXPECT_TRUE(RemoveFolderTree(parent));
  EXPECT_FALSE(fs::exists(parent));
}

TEST(FoldersTest, TheProgramFolderHoldsTheProgram) {
  EXPECT_TRUE(fs::is_regular_file(ProgramFolder() / ProgramFileName("platform_tests"))) << ProgramFolder();
}

}  // namespace
}  // namespace platform
