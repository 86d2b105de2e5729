#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Memory written to is held in RAM: the figure grows by about as much, so it
// is this process's own memory in bytes (not pages, not the whole system's).
TEST(ProcessMemory, GrowsByTheMemoryTheProcessWritesTo) {
  const auto before = platform::ResidentBytes();
  ASSERT_TRUE(before);
  EXPECT_GT(*before, 0u);
  constexpr std::size_t kBytes = 64u << 20;
  const auto block = std::make_unique<char[]>(kBytes);
  std::memset(block.get(), 1, kBytes);
  const auto after = platform::ResidentBytes();
  ASSERT_TRUE(after);
  EXPECT_GE(*after, *before + kBytes / 2) << "before " << *before << ", after " << *after;
  EXPECT_LT(*after, *before + 4 * kBytes) << "before " << *before << ", after " << *after;
  EXPECT_EQ(block[kBytes - 1], 1);
}

}  // namespace
