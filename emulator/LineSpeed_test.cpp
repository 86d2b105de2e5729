#include "emulator/LineSpeed.h"

#include <gtest/gtest.h>

#include <string>

namespace emulator {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(LineSpeedTest, TakesWholeRatesInRangeAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> speed;
  };
  const Case cases[] = {
      {"9600", 9600},
      {"115200", 115200},
      {"50", 50},
      {"4000000", 4000000},
      {"0009600", 9600},
      {"49", std::nullopt},
      {"0", std::nullopt},
      {"4000001", std::nullopt},
      {"99999999999999999999", std::nullopt},  // would wrap round to a small number
      {"4294977296", std::nullopt},            // 2^32 + 9600
      {"", std::nullopt},
      {"-9600", std::nullopt},
      {"+9600", std::nullopt},
      {" 9600", std::nullopt},
      {"9600 ", std::nullopt},
      {"9600.0", std::nullopt},
      {"1e5", std::nullopt},
      {"0x2580", std::nullopt},
      {"fast", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLineSpeed(c.text), c.speed) << '"' << c.text << '"';
}

TEST(LineSpeedTest, ABytesTimeIsTenBitsAtTheRateRoundedUp) {
  struct Case {
    std::uint64_t bytes;
    std::uint32_t baud;
    nanoseconds time;
  };
  const Case cases[] = {
      {0, 9600, nanoseconds(0)},
      {1, 9600, nanoseconds(1'041'667)},  // 1,041,666.7 ns
      {960, 9600, seconds(1)},
      {1, 115200, nanoseconds(86'806)},
      {11520, 115200, seconds(1)},
      {11521, 115200, seconds(1) + nanoseconds(86'806)},
      {1, 50, nanoseconds(200'000'000)},
      {1, 4000000, nanoseconds(2'500)},
      // Counts no test carries: bits * 10^9 would overflow 64 bits.
      {1'000'000'000, 50, seconds(200'000'000)},
      {10'000'000'000'001, 115200, seconds(868'055'555) + nanoseconds(555'642'362)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineTime(c.bytes, c.baud), c.time) << c.bytes << " bytes at " << c.baud;
  }
}

TEST(LineSpeedTest, PiecesAreAboutTwoMillisecondsOfTheLineAndNeverEmpty) {
  EXPECT_EQ(PieceBytes(50), 1u);
  EXPECT_EQ(PieceBytes(9600), 1u);
  EXPECT_EQ(PieceBytes(115200), 23u);
  EXPECT_EQ(PieceBytes(4000000), 800u);
}

class LineClockTest : public ::testing::Test {
 protected:
  LineClock::TimePoint At(nanoseconds offset) const { return start_ + offset; }
  const LineClock::TimePoint start_ = LineClock::TimePoint() + seconds(1000);
};

TEST_F(LineClockTest, BytesReadyWhileTheLineIsBusyFollowTheOnesBefore) {
  LineClock clock(1000);  // 10 ms a byte
  EXPECT_EQ(clock.Carry(10, At(seconds(0))), At(nanoseconds(100'000'000)));
  // Ready half way through: they wait for the first ten.
  EXPECT_EQ(clock.Carry(5, At(nanoseconds(50'000'000))), At(nanoseconds(150'000'000)));
  // Ready just as the line frees: straight on.
  EXPECT_EQ(clock.Carry(1, At(nanoseconds(150'000'000))), At(nanoseconds(160'000'000)));
  EXPECT_EQ(clock.Free(), At(nanoseconds(160'000'000)));
}

TEST_F(LineClockTest, AnIdleLineStartsAfreshWhenTheBytesAreReady) {
  LineClock clock(1000);
  clock.Carry(10, At(seconds(0)));
  // Ready after a pause: the pause is not made up for.
  EXPECT_EQ(clock.Carry(2, At(seconds(5))), At(seconds(5) + nanoseconds(20'000'000)));
  // A first use is a pause as well, however early its bytes come.
  LineClock fresh(1000);
  EXPECT_EQ(fresh.Carry(1, At(seconds(0))), At(nanoseconds(10'000'000)));
}

TEST_F(LineClockTest, ARunOfSingleBytesTakesExactlyItsBytesTime) {
  // Each byte is ready when the one before is through (as a sender that
  // wakes for each would be, at best): a second's worth ends at one second,
  // not at 11,520 rounded-up byte times (1.000005 s).
  LineClock clock(115200);
  LineClock::TimePoint due = At(seconds(0));
  for (int i = 0; i < 11520; ++i) due = clock.Carry(1, i == 0 ? At(seconds(0)) : due);
  EXPECT_EQ(due, At(seconds(1)));
}

}  // namespace
}  // namespace emulator
