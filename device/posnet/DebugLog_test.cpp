#include "DebugLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/SpecialFile.h"
#include "support/WorkDir.h"

namespace posnet {
namespace {

using varkel::testkit::WorkDirTest;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

long long NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class DebugLogFileTest : public WorkDirTest {};

TEST_F(DebugLogFileTest, AppendsStampedLinesAfterWhatIsThere) {
  WriteFile("device.log", "an earlier run's line\n");
  const long long before = NowSeconds();
  {
    std::unique_ptr<DebugLogFile> log = DebugLogFile::Open(Path("device.log"));
    ASSERT_TRUE(log);
    log->Write("open: status 0");
    log->Write("");
  }
  const long long after = NowSeconds();

  const std::string text = ReadFile("device.log");
  ASSERT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "an earlier run's line");
  const std::regex stamped(R"(([0-9]+)\.[0-9]{3} (.*))");
  const char* written[] = {"open: status 0", ""};
  for (int i = 0; i < 2; ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i + 1], match, stamped)) << lines[i + 1];
    EXPECT_EQ(match[2], written[i]);
    const long long seconds = std::stoll(match[1]);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
  }
}

TEST_F(DebugLogFileTest, MakesTheFileWhereNoneIs) {
  std::unique_ptr<DebugLogFile> log = DebugLogFile::Open(Path("device.log"));
  ASSERT_TRUE(log);
  log->Write("start PLUIns");
  EXPECT_EQ(Lines(ReadFile("device.log")).size(), 1u);

  EXPECT_FALSE(DebugLogFile::Open(Path("no-such-folder/device.log")));
  EXPECT_FALSE(Exists("no-such-folder"));
}

// Not the log's to write into: nothing is opened, nothing waits, and what
// is there stays as it was.
TEST_F(DebugLogFileTest, LeavesWhatIsNotARegularFileAlone) {
  EXPECT_FALSE(DebugLogFile::Open(""));

  std::filesystem::create_directory(dir_ / "folder");
  EXPECT_FALSE(DebugLogFile::Open(Path("folder")));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "folder"));

  if (!varkel::testkit::MakeSpecialFile(varkel::testkit::SpecialFileKind::kFifo, Path("fifo"))) {
    GTEST_SKIP() << "no FIFO here";
  }
  EXPECT_FALSE(DebugLogFile::Open(Path("fifo")));
  EXPECT_FALSE(std::filesystem::is_regular_file(dir_ / "fifo"));
}

// The libraries log from the caller's threads and from a wait's reader at
// once: every line stays whole and none is lost, however the writes meet.
// (Between processes the system's appends keep each line's one write whole;
// Wine makes an append-only handle's write a seek to the end and a write,
// so two handles there may overwrite each other: that is left untested.)
TEST_F(DebugLogFileTest, LinesOfTwoThreadsNeverInterleave) {
  constexpr int kLines = 5000;
  const std::string filler(120, '.');
  std::unique_ptr<DebugLogFile> log = DebugLogFile::Open(Path("device.log"));
  ASSERT_TRUE(log);
  std::vector<std::thread> writers;
  for (char who : {'A', 'B'}) {
    writers.emplace_back([&, who] {
      for (int i = 0; i < kLines; ++i) log->Write(std::string(1, who) + filler + std::to_string(i));
    });
  }
  for (std::thread& writer : writers) writer.join();

  const std::regex whole("[0-9]+\\.[0-9]{3} [AB]\\.{120}[0-9]+");
  const std::vector<std::string> lines = Lines(ReadFile("device.log"));
  EXPECT_EQ(lines.size(), size_t{2 * kLines});
  int broken = 0;
  for (const std::string& line : lines) broken += std::regex_match(line, whole) ? 0 : 1;
  EXPECT_EQ(broken, 0);
}

}  // namespace
}  // namespace posnet
