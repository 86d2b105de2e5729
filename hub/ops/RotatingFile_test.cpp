#include "ops/RotatingFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;

class RotatingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("rotating-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Log(const std::string& suffix = "") const { return dir_ / ("varkel-hub.log" + suffix); }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The files from the oldest kept to the current one, one after the other.
  std::string History(unsigned kept) const {
    std::string all;
    for (unsigned n = kept; n >= 1; --n) all += Read(Log("." + std::to_string(n)));
    return all + Read(Log());
  }

  fs::path dir_;
};

std::string Line(int n) { return "line " + std::to_string(n) + " " + std::string(n % 7, 'x') + "\n"; }

// Every line kept, in order, each file under its bound and made of whole
// lines; .1 the newest of the old files.
TEST_F(RotatingFileTest, TurnsOverAtTheBoundLosingNoLineAndSplittingNone) {
  std::string written;
  {
    RotatingFile file(Log(), 100, 50);
    for (int n = 0; n < 60; ++n) {
      ASSERT_TRUE(file.Write(Line(n)));
      written += Line(n);
    }
  }
  EXPECT_EQ(History(50), written);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string text = Read(entry.path());
    EXPECT_LE(text.size(), 100u) << entry.path();
    EXPECT_EQ(text.substr(0, 5), "line ") << entry.path();
    EXPECT_EQ(text.back(), '\n') << entry.path();
  }
  EXPECT_TRUE(fs::exists(Log(".5")));
}

TEST_F(RotatingFileTest, KeepsOnlyTheNewestOldFiles) {
  std::string written;
  {
    RotatingFile file(Log(), 40, 3);
    for (int n = 0; n < 40; ++n) {
      file.Write(Line(n));
      written += Line(n);
    }
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"varkel-hub.log", "varkel-hub.log.1", "varkel-hub.log.2", "varkel-hub.log.3"}));
  // What is kept is the end of what was written, whole.
  const std::string kept = History(3);
  EXPECT_EQ(written.substr(written.size() - kept.size()), kept);
  EXPECT_EQ(kept.substr(0, 5), "line ");
}

// A hub that starts again goes on in its file, counting what is there.
TEST_F(RotatingFileTest, AppendsToTheFileThereAndCountsIt) {
  std::ofstream(Log(), std::ios::binary) << std::string(90, 'o') << "\n";
  {
    RotatingFile file(Log(), 100, 2);
    file.Write("short\n");  // 97 bytes: still fits
    file.Write("another line\n");
  }
  EXPECT_EQ(Read(Log(".1")), std::string(90, 'o') + "\nshort\n");
  EXPECT_EQ(Read(Log()), "another line\n");
}

TEST_F(RotatingFileTest, ALineLongerThanTheBoundGetsAFileOfItsOwn) {
  const std::string long_line = std::string(250, 'L') + "\n";
  {
    RotatingFile file(Log(), 100, 5);
    file.Write("before\n");
    file.Write(long_line);
    file.Write("after\n");
  }
  EXPECT_EQ(Read(Log(".2")), "before\n");
  EXPECT_EQ(Read(Log(".1")), long_line);
  EXPECT_EQ(Read(Log()), "after\n");
}

// What is not a regular file of the log's is never renamed or removed: the
// lines go on into the current file instead.
TEST_F(RotatingFileTest, NothingButItsOwnFilesIsMovedOrRemoved) {
  fs::create_directory(Log(".2"));
  std::ofstream(dir_ / "precious", std::ios::binary) << "keep me";
  std::error_code no_links;
  fs::create_symlink(dir_ / "precious", Log(".3"), no_links);
  std::string written;
  {
    RotatingFile file(Log(), 50, 3);
    for (int n = 0; n < 20; ++n) {
      ASSERT_TRUE(file.Write(Line(n)));
      written += Line(n);
    }
  }
  EXPECT_EQ(Read(Log()), written);
  EXPECT_FALSE(fs::exists(Log(".1")));
  EXPECT_TRUE(fs::is_directory(Log(".2")));
  EXPECT_TRUE(no_links || fs::is_symlink(Log(".3")));
  EXPECT_EQ(Read(dir_ / "precious"), "keep me");
}

TEST_F(RotatingFileTest, RefusesALogThatIsNotARegularFile) {
  fs::create_directory(Log());
  EXPECT_THROW(RotatingFile(Log(), 100, 5), std::runtime_error);
  fs::remove(Log());
  std::ofstream(dir_ / "elsewhere", std::ios::binary) << "";
  std::error_code no_links;
  fs::create_symlink(dir_ / "elsewhere", Log(), no_links);
  if (no_links) GTEST_SKIP() << "this system makes no links for us";
  EXPECT_THROW(RotatingFile(Log(), 100, 5), std::runtime_error);
}

}  // namespace
}  // namespace varkel::hub
