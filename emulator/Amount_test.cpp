/*
 * Checks amount parsing with a table of accepted and refused texts, and formatting with single
 * values. The table covers both separators, the limit and malformed input.
 */
#include "emulator/Amount.h"

#include <gtest/gtest.h>

namespace emulator {
namespace {

struct ParseCase {
  const char* text;
  int decimals;
  // Counted in units of the last decimal: 9999 with two decimals means 99.99.
  std::int64_t max;
  std::optional<std::int64_t> expected;
};

TEST(AmountTest, ParsesTheFormsARegisterTakesAndRefusesTheRest) {
  // The limit is inclusive, so "0" passes a limit of 0 and "99.99" one of 9999. Leading zeros are
  // harmless: "007.05" gives 705.
  const ParseCase cases[] = {
      {"2.50", 2, 1'000'000, 250},
      {"2,5", 2, 1'000'000, 250},
      {"3", 2, 1'000'000, 300},
      {"007.05", 2, 1'000'000, 705},
      {"1.234", 3, 1'000'000, 1234},
      {"0", 3, 0, 0},
      {"99.99", 2, 9999, 9999},
      {"100", 2, 9999, std::nullopt},  // one unit above the limit
      {"0.05", 2, 4, std::nullopt},    // the fraction alone is above the limit
      {"1.234", 2, 1'000'000, std::nullopt},
      {"", 2, 1'000'000, std::nullopt},
      {"-1", 2, 1'000'000, std::nullopt},
      {"+1", 2, 1'000'000, std::nullopt},
      {" 1", 2, 1'000'000, std::nullopt},
      {"1 ", 2, 1'000'000, std::nullopt},
      {"1.", 2, 1'000'000, std::nullopt},
      {".5", 2, 1'000'000, std::nullopt},
      {"1.2.3", 3, 1'000'000, std::nullopt},
      {"1e3", 2, 1'000'000, std::nullopt},
      {"1234567890123456789", 0, INT64_MAX, std::nullopt},  // too many digits to hold
  };
  for (const auto& c : cases) {
    // The quotes in the failure message make blanks and the empty text visible.
    EXPECT_EQ(ParseAmount(c.text, c.decimals, c.max), c.expected) << '"' << c.text << '"';
  }
}

TEST(AmountTest, FormatsMoneyWithTwoDecimalsAndQuantitiesWithoutTrailingZeros) {
  EXPECT_EQ(FormatMoney(0), "0.00");
  EXPECT_EQ(FormatMoney(5), "0.05");
  EXPECT_EQ(FormatMoney(123456), "1234.56");
  EXPECT_EQ(FormatQuantity(0), "0");
  EXPECT_EQ(FormatQuantity(1500), "1.5");
  // Zeros inside the fraction must survive the trimming: 1005 thousandths is 1.005, while 1500 is
  // 1.5.
  EXPECT_EQ(FormatQuantity(1005), "1.005");
  EXPECT_EQ(FormatQuantity(3000), "3");
}

}  // namespace
}  // namespace emulator
