#include "format/ErrorBlock.h"

#include <gtest/gtest.h>

#include "format/LineEnds.h"

namespace varkel {
namespace {

// The bytes as the calling program reads them: Windows-1250 with the Polish
// letters in code page 852 ("ł" 0x88, "ą" 0xA5, "ę" 0xA9, "ó" 0xA2), the
// site's line as it was given.
TEST(ErrorBlockLines, TheBlocksBytes) {
  const std::vector<std::string> lines =
      ErrorBlockLines("2026.12.15 01:02", kBadInputLine, "PLURozloz [L_1] \xB3", "opis \xB3", "Linia: 3;drugi;");
  EXPECT_EQ(JoinCrLf(lines),
            "2026.12.15 01:02 B\x88\xA5"
            "d nr: #9000005\r\n"
            "Funkcja: PLURozloz [L_1] \xB3\r\n"
            "Opis b\x88\xA9"
            "du: opis \x88\r\n"
            "\r\n"
            "Szczeg\xA2\x88y: Linia: 3\r\n"
            "           drugi\r\n");
}

TEST(ErrorBlockLines, NoDetailsNoEmptyLine) {
  const std::vector<std::string> lines = ErrorBlockLines("2026.12.15 01:02", -5, "X [Y_1]", "d", "");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "2026.12.15 01:02 B\x88\xA5"
            "d nr: #-5");
  // A details text of separators alone still says it has details.
  EXPECT_EQ(ErrorBlockLines("s", 1, "f", "d", ";").size(), 5u);
}

TEST(ErrorBlock, TheIndentIsTheDetailsLabelsWidth) {
  EXPECT_EQ(ErrorFileText(ProgramCodeText(kOtherProgramError)),
            "Inny b\x88\xA5"
            "d");
  EXPECT_EQ(ProgramCodeText(kLastProgramCode + 1), ProgramCodeText(kOtherProgramError));
  // "Szczegóły: " is eleven characters in the file's 8-bit text.
  EXPECT_EQ(ErrorBlockLines("s", 1, "f", "d", "a")[4].find('a'), kDetailsIndent);
}

TEST(ErrorStamp, YearMonthDayHourMinute) {
  std::tm local{};
  local.tm_year = 126;
  local.tm_mon = 0;
  local.tm_mday = 5;
  local.tm_hour = 7;
  local.tm_min = 9;
  EXPECT_EQ(ErrorStamp(local), "2026.01.05 07:09");
}

}  // namespace
}  // namespace varkel
