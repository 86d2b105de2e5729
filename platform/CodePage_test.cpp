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
  // The test process runs in the C locale, which is taken as UTF-8.
  EXPECT_EQ(LocaleToAnsi("Łódź"),
            "\xA3\xF3"
            "d\x9F");
}

TEST(CodePage, WhatCannotBeConvertedBecomesOneQuestionMarkEach) {
  EXPECT_EQ(UnicodeToAnsi("日本", Encoding::kUtf8), "??");
  EXPECT_EQ(UnicodeToAnsi("a\xC3", Encoding::kUtf8), "a?");
  EXPECT_EQ(UnicodeToAnsi(std::string("\x3D\xD8\x00\xDE", 4), Encoding::kUtf16Le), "?");  // one emoji
  EXPECT_EQ(UnicodeToAnsi(std::string("\x01\x41\x00", 3), Encoding::kUtf16Be), "\xA3?");
  EXPECT_EQ(AnsiToUtf8("\x98"), "?");  // a hole in Windows-1250
}

}  // namespace
}  // namespace platform
