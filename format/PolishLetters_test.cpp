#include "format/PolishLetters.h"

#include <gtest/gtest.h>

namespace varkel {
namespace {

TEST(ConvertPolishChars, MapsEveryLetterBetweenTheThreeSets) {
  const std::string mazovia = "\x86\x8D\x91\x92\xA4\xA2\x9E\xA7\xA6\x8F\x95\x90\x9C\xA5\xA3\x98\xA1\xA0";
  const std::string cp852 = "\xA5\x86\xA9\x88\xE4\xA2\x98\xBE\xAB\xA4\x8F\xA8\x9D\xE3\xE0\x97\xBD\x8D";
  const std::string cp1250 = "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\xBF\x9F\xA5\xC6\xCA\xA3\xD1\xD3\x8C\xAF\x8F";
  const std::string sets[] = {mazovia, cp852, cp1250};
  for (int from = 1; from <= 3; ++from) {
    for (int to = 1; to <= 3; ++to) {
      EXPECT_EQ(ConvertPolishChars(sets[from - 1], from, to), sets[to - 1]) << from << "->" << to;
    }
  }
}

TEST(ConvertPolishChars, ConvertsEachCharacterOnceAndLeavesOthers) {
  EXPECT_EQ(ConvertPolishChars("B\xB3\xB9"
                               "d",
                               3, 2),
            "B\x88\xA5"
            "d");
  EXPECT_EQ(ConvertPolishChars("B\x88\xA5"
                               "d",
                               2, 3),
            "B\xB3\xB9"
            "d");
  // 0xA4 is a currency sign in Windows-1250 though it is Ą in code page 852.
  EXPECT_EQ(ConvertPolishChars("\xA4", 3, 2), "\xA4");
  // ą (0xB9) becomes 0xA5, which as a source byte would be Ą: not converted again.
  EXPECT_EQ(ConvertPolishChars("\xB9\xA5", 3, 2), "\xA5\xA4");
}

TEST(ConvertPolishChars, UnknownOrEqualSetsLeaveTheText) {
  const std::string text =
      "B\xB3\xB9"
      "d";
  EXPECT_EQ(ConvertPolishChars(text, 3, 3), text);
  EXPECT_EQ(ConvertPolishChars(text, 0, 2), text);
  EXPECT_EQ(ConvertPolishChars(text, 4, 2), text);
  EXPECT_EQ(ConvertPolishChars(text, 3, 0), text);
}

}  // namespace
}  // namespace varkel
