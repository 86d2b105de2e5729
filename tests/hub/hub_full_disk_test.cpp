// The hub with its work directory on a file system that fills up: no
// command comes back succeeded that did not, and a file system short of
// space starts no run at all. The file system is a small tmpfs the test
// mounts (as root); where mounting is not allowed the test is skipped and
// says why.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class HubFullDiskTest : public HubTest {
 protected:
  void SetUp() override {
    small_ = dir_.Path("small");
    fs::create_directories(small_);
    if (::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): a full disk is not tried";
    }
    mounted_ = true;
  }
  void TearDown() override {
    client_.reset();
    hub_.reset();
    if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
  }

  // Fills the file system to its last byte.
  void Fill() {
    std::ofstream filler(small_ + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }

  std::string small_;
  bool mounted_ = false;
};

TEST_F(HubFullDiskTest, AFullWorkDirectoryGivesNoSuccess) {
  StartHub(json::array({Register("shop")}), {{"work_dir", small_}, {"min_free_bytes", 0}});
  json job = Run("POST", "/api/v1/registers/shop/goods",
                 R"({"goods": [{"plu": 1, "name": "Chleb", "price": "4.20", "vat": 1}]})");
  ASSERT_EQ(job["state"], "succeeded") << job;

  Fill();
  const struct {
    const char* method;
    const char* target;
    const char* body;
  } commands[] = {
      {"GET", "/api/v1/registers/shop/goods", ""},
      {"GET", "/api/v1/registers/shop/sales", ""},
      {"POST", "/api/v1/registers/shop/goods", R"({"goods": [{"plu": 2, "name": "Sok", "vat": 9}]})"},
      {"DELETE", "/api/v1/registers/shop/barcodes", ""},
  };
  for (const auto& c : commands) {
    job = Run(c.method, c.target, c.body);
    EXPECT_EQ(job["state"], "failed") << c.method << " " << c.target << ": " << job;
    EXPECT_EQ(job["failure"]["kind"], "tool_failed") << job;
  }
  for (const auto& entry : fs::directory_iterator(small_)) {
    EXPECT_EQ(entry.path().filename(), "filler") << "a run directory stayed";
  }
}

TEST_F(HubFullDiskTest, TooLittleFreeSpaceStartsNoRun) {
  // 1 MiB is less than the default minimum.
  StartHub(json::array({Register("shop")}), {{"work_dir", small_}});
  const json job = Run("GET", "/api/v1/registers/shop/goods");
  EXPECT_EQ(job["state"], "failed") << job;
  EXPECT_EQ(job["failure"]["kind"], "tool_failed") << job;
  EXPECT_NE(job["failure"]["message"].get<std::string>().find("bytes free"), std::string::npos) << job;
}

}  // namespace
}  // namespace varkel::testkit
