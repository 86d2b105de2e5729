#include "base/PathText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "base/Settings.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;

// A settings file and its work folder in a folder named with Polish letters,
// given as the hub gets them: UTF-8 in its arguments and in the JSON.
class PolishFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of each test's own: ctest runs this suite's tests side by
    // side, each in a program of its own, and they start with one seed.
    dir_ = fs::temp_directory_path() /
           ("varkel-path-text-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(std::random_device()()));
    fs::remove_all(dir_);
    folder_ = dir_ / PathFromUtf8(kName);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static constexpr const char* kName = "Zażółć gęślą jaźń";
  fs::path dir_;
  fs::path folder_;
};

TEST_F(PolishFolder, TheNameIsTheSameFolderOnDiskBothWays) {
  EXPECT_EQ(Utf8(folder_.filename()), kName);
  std::ofstream(folder_ / "hub.json") << "{}";
  const fs::path listed = fs::directory_iterator(dir_)->path();
  EXPECT_EQ(Utf8(listed.filename()), kName);
  EXPECT_TRUE(fs::is_regular_file(PathFromUtf8(Utf8(dir_) + "/" + kName + "/hub.json")));
}

TEST_F(PolishFolder, SettingsInItFindTheirWorkFolders) {
  const fs::path settings = folder_ / "hub.json";
  const nlohmann::json j = {
      {"work_dir", "praca"}, {"state_dir", Utf8(folder_ / "stan")}, {"registers", nlohmann::json::array()}};
  std::ofstream(settings) << j.dump();
  const Settings s = LoadSettings(PathFromUtf8(Utf8(settings)), dir_);
  EXPECT_EQ(s.work_dir, folder_ / "praca");
  EXPECT_EQ(s.state_dir, folder_ / "stan");
  // The defaults round-trip through the same text.
  EXPECT_EQ(s.varkel.parent_path(), dir_);
}

}  // namespace
}  // namespace varkel::hub
