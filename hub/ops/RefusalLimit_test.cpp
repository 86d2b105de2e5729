#include "ops/RefusalLimit.h"

#include <gtest/gtest.h>

#include <string>

namespace varkel::hub {
namespace {

using std::chrono::seconds;

const RefusalLimit::Time kStart{seconds(6000)};  // a window's start

// Counted, by address, with the worst level: how a flood is told.
std::string Said(const std::vector<Suppressed>& counts) {
  std::string out;
  for (const Suppressed& s : counts) out += s.address + "=" + std::to_string(s.count) + ":" + LevelName(s.level) + " ";
  return out;
}

TEST(RefusalLimit, EachAddressHasItsLinesAWindowAndTheRestAreCounted) {
  const struct {
    const char* name;
    RefusalLimits limits;
    int per_address;  // refusals of each of three addresses
    int written;      // lines admitted in all
    const char* told;
  } cases[] = {
      {"within the bound", {3, 10, seconds(60)}, 3, 9, ""},
      {"past the bound", {3, 10, seconds(60)}, 5, 9, "192.0.2.1=2:notice 192.0.2.2=2:notice 192.0.2.3=2:notice "},
      {"more addresses than kept apart",
       {3, 2, seconds(60)},
       5,
       9,
       "192.0.2.1=2:notice 192.0.2.2=2:notice others=2:notice "},
      {"one line a window",
       {1, 10, seconds(60)},
       1000,
       3,
       "192.0.2.1=999:notice 192.0.2.2=999:notice 192.0.2.3=999:notice "},
  };
  for (const auto& c : cases) {
    RefusalLimit limit(c.limits);
    EXPECT_TRUE(limit.Ended(kStart).empty()) << c.name;
    int written = 0;
    for (int i = 0; i < c.per_address; ++i) {
      for (const char* address : {"192.0.2.1", "192.0.2.2", "192.0.2.3"}) {
        EXPECT_TRUE(limit.Ended(kStart + seconds(59)).empty()) << c.name << ": the window goes on";
        written += limit.Admit(address, LogLevel::kNotice) ? 1 : 0;
      }
    }
    EXPECT_EQ(written, c.written) << c.name;
    EXPECT_EQ(Said(limit.Ended(kStart + seconds(60))), c.told) << c.name;
    // A new window: the bound again, nothing counted from before.
    EXPECT_TRUE(limit.Admit("192.0.2.1", LogLevel::kNotice)) << c.name;
    EXPECT_EQ(Said(limit.All()), "") << c.name;
  }
}

// The count tells the worst of what it left out; what is still counted at
// the end is told too.
TEST(RefusalLimit, TheCountKeepsTheWorstLevel) {
  RefusalLimit limit({1, 10, seconds(60)});
  limit.Ended(kStart);
  EXPECT_TRUE(limit.Admit("192.0.2.1", LogLevel::kNotice));
  EXPECT_FALSE(limit.Admit("192.0.2.1", LogLevel::kNotice));
  EXPECT_FALSE(limit.Admit("192.0.2.1", LogLevel::kWarning));
  EXPECT_FALSE(limit.Admit("192.0.2.1", LogLevel::kNotice));
  EXPECT_EQ(Said(limit.All()), "192.0.2.1=3:warning ");
  EXPECT_EQ(Said(limit.All()), "");
}

}  // namespace
}  // namespace varkel::hub
