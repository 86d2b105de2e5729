#include "Job.h"

#include <gtest/gtest.h>

namespace varkel::hub {
namespace {

// UTC with milliseconds, whatever the machine's time zone; past 2038 too,
// where a 32-bit time_t would end.
TEST(IsoTime, IsUtcWithMilliseconds) {
  // The rows cover the epoch itself, the last millisecond of a leap day in a century year,
  // milliseconds that need a leading zero (.089), and 2^31 seconds, one past the largest signed
  // 32-bit count.
  const struct {
    long long ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951868799999, "2000-02-29T23:59:59.999Z"},
      {1797242707089, "2026-12-14T10:05:07.089Z"},
      {2147483648000, "2038-01-19T03:14:08.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsoTime(Job::Time(std::chrono::milliseconds(c.ms))), c.text);
  }
}

}  // namespace
}  // namespace varkel::hub
