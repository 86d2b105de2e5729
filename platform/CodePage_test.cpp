#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CodePage, PolishLettersBothWays) {
  EXPECT_EQ(Ansi("Błąd żółć ĄŚŹ"),
            "B\xB3\xB9"
            "d \xBF\xF3\xB3\xE6 \xA5\x8C\x8F");
  EXPECT_EQ(AnsiToUtf8("B\xB3\xB9"
                       "d"),
            "Błąd");
}

TEST(CodePage, WhatCannotBeConvertedBecomesOneQuestionMarkEach) {
  EXPECT_EQ(UnicodeToAnsi("日本", Encoding::kUtf8), "??");
  EXPECT_EQ(UnicodeToAnsi("a\xC3", Encoding::kUtf8), "a?");
  EXPECT_EQ(UnicodeToAnsi(std::string("\x3D\xD8\x00\xDE", 4), Encoding::kUtf16Le), "?");  // one emoji
  EXPECT_EQ(UnicodeToAnsi(std::string("\x01\x41\x00", 3), Encoding::kUtf16Be), "\xA3?");
  EXPECT_EQ(AnsiToUtf8("\x98"), "?");  // a hole in Windows-1250
}

// Look-alike letters are not put in place of what Windows-1250 lacks.
TEST(CodePage, MakesNoBestFitGuesses) { EXPECT_EQ(UnicodeToAnsi("à ñ €", Encoding::kUtf8), "? ? \x80"); }

}  // namespace
}  // namespace platform
