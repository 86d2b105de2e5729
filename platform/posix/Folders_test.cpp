#include "platform/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/Files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class StateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("platform-state-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// An existing folder is used as it is while only its user may write in it;
// one that others may write in is refused, saying why, and left unchanged.
TEST_F(StateFolderTest, AFolderOthersMayWriteInIsRefused) {
  const struct {
    mode_t mode;
    const char* why;  // nullptr: taken
  } cases[] = {
      {0700, nullptr},
      {0755, nullptr},
      {0750, nullptr},
      {0500, nullptr},
      {0777, "every user may write"},
      {01777, "every user may write"},
      {0770, "its group may write"},
      {0720, "its group may write"},
      {0702, "every user may write"},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir_ / ("mode-" + std::to_string(c.mode));
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    std::string said;
    try {
      MakeStateFolder(folder);
    } catch (const std::runtime_error& e) {
      said = e.what();
    }
    if (c.why == nullptr) {
      EXPECT_EQ(said, "") << std::oct << c.mode;
    } else {
      EXPECT_NE(said.find(c.why), std::string::npos) << std::oct << c.mode << ": " << said;
      EXPECT_NE(said.find(folder.string()), std::string::npos) << said;
    }
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << "the folder was changed";
    ::chmod(folder.c_str(), 0700);
  }
}

TEST_F(StateFolderTest, AMissingFolderIsMadeForItsUserAlone) {
  const fs::path folder = dir_ / "a" / "state";
  MakeStateFolder(folder);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Whatever mode a maker asks for, new files and folders are the user's alone.
TEST_F(StateFolderTest, NewFilesArePrivate) {
  const mode_t before = ::umask(022);
  KeepNewFilesPrivate();
  std::ofstream(dir_ / "file") << "x";
  fs::create_directory(dir_ / "folder");
  ASSERT_FALSE(ReplaceWithBytes((dir_ / "replaced").string(), "y"));
  ::umask(before);
  for (const char* name : {"file", "folder", "replaced"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << name;
  }
}

// A file keeps its identity while it stays; removed, or replaced by another
// of its name, it has another or none.
TEST_F(StateFolderTest, AFilesIdentityTellsItGoneOrReplaced) {
  const std::string path = (dir_ / "journal").string();
  std::ofstream(path) << "first";
  const auto first = IdentityOf(path);
  ASSERT_TRUE(first);
  std::ofstream(path, std::ios::app) << " more";
  EXPECT_EQ(IdentityOf(path), first) << "written to, it is the same file";
  const std::string kept = (dir_ / "kept").string();
  ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);  // so that its inode is not handed out again
  ASSERT_FALSE(ReplaceWithBytes(path, "second"));
  const auto second = IdentityOf(path);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(IdentityOf(kept), first);
  ASSERT_FALSE(RemoveEntry(path));
  EXPECT_FALSE(IdentityOf(path));
  EXPECT_FALSE(IdentityOf(""));
}

}  // namespace
}  // namespace platform
