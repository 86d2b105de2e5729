/*
 * Checks the reader mainly against the writer: blocks from ErrorBlockLines, joined by JoinCrLf,
 * must come back field by field. The other tests use handmade input: text without a heading, a
 * stray line after a block, and lines that only resemble a heading.
 */
#include "format/ErrorFileReader.h"

#include <gtest/gtest.h>

#include "format/ErrorBlock.h"
#include "format/LineEnds.h"
#include "format/SplitText.h"

namespace varkel {
namespace {

// Every block the writer can write reads back whole: each program code and a
// device code, without details, with one and with several.
TEST(ReadErrorFile, ReadsBackEveryBlockTheWriterWrites) {
  // 65539 does not fit in 16 bits and -1 has a sign; both must survive the way through text.
  std::vector<int32_t> codes = {3, 65539, -1};
  for (int32_t code = kFirstProgramCode; code <= kLastProgramCode; ++code) codes.push_back(code);
  // No details, a single one, two separators in a row, and bytes that ErrorFileText changes.
  for (const std::string_view details : {"", "Linia: 1, brak numeru PLU", "a;b;;c", "\xB3\xB9;\xA5"}) {
    std::vector<std::string> lines = {ErrorFileText("Port: 1, szybko\x9C\xE6: 9600")};
    for (const int32_t code : codes) {
      const std::vector<std::string> block =
          ErrorBlockLines("2026.12.15 01:02", code, "Funkcja [K_1]", ProgramCodeText(code), details);
      lines.insert(lines.end(), block.begin(), block.end());
    }
    const std::vector<ReadErrorBlock> blocks = ReadErrorFile(JoinCrLf(lines));
    ASSERT_EQ(blocks.size(), codes.size()) << details;
    std::vector<std::string> expected_details;
    // The expectation takes the writer's own path, SplitText and then ErrorFileText, because the
    // reader returns details in the file's bytes.
    for (const std::string& d : SplitText(kDetailsSeparator, details)) expected_details.push_back(ErrorFileText(d));
    for (size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(blocks[i].code, codes[i]);
      EXPECT_EQ(blocks[i].time, "2026.12.15 01:02");
      EXPECT_EQ(blocks[i].site, "Funkcja [K_1]");
      EXPECT_EQ(blocks[i].description, ErrorFileText(ProgramCodeText(codes[i])));
      EXPECT_EQ(blocks[i].details, expected_details) << codes[i];
      // The one line ahead of all blocks belongs to the first block's trace. A trace on a later
      // block would mean that the reader left a line of the block before it unconsumed.
      EXPECT_EQ(blocks[i].trace.size(), i == 0 ? 1u : 0u);
    }
  }
}

TEST(ReadErrorFile, LinesOfNoBlock) {
  // A file with no heading: one block without a code, every line its trace.
  const auto unfinished = ReadErrorFile("first\r\nsecond\n");
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].code, std::nullopt);
  EXPECT_EQ(unfinished[0].trace, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(ReadErrorFile("").empty());
  // Lines after the last block's own are no block's: dropped.
  const std::vector<std::string> block = ErrorBlockLines("2026.12.15 01:02", 9000005, "f", "d", "");
  // The stray line goes into the trace, but no heading follows to take it over.
  const auto read = ReadErrorFile(JoinCrLf(block) + "stray\r\n");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].trace.empty());
}

TEST(ReadErrorFile, OnlyATrueHeadingStartsABlock) {
  // 0xB3 and 0xB9 are the Windows-1250 letters of the heading words; ErrorFileText gives them the
  // bytes that Heading compares with.
  const std::string words = ErrorFileText(
      " B\xB3\xB9"
      "d nr: #");
  // In turn: no code, a letter in the minutes, dashes in the date, a tail after the code, a code
  // too large for int64_t, and no stamp.
  for (const std::string& line :
       {"2026.12.15 01:02" + words, "2026.12.15 01:0x" + words + "5", "2026-12-15 01:02" + words + "5",
        "2026.12.15 01:02" + words + "5x", "2026.12.15 01:02" + words + "99999999999999999999", "x" + words + "5"}) {
    const auto read = ReadErrorFile(line);
    ASSERT_EQ(read.size(), 1u) << line;
    EXPECT_EQ(read[0].code, std::nullopt) << line;
  }
  // The heading is the last line here, so site and description must be absent, not empty strings.
  const auto negative = ReadErrorFile("2026.12.15 01:02" + words + "-7");
  ASSERT_EQ(negative.size(), 1u);
  EXPECT_EQ(negative[0].code, -7);
  EXPECT_EQ(negative[0].site, std::nullopt);
  EXPECT_EQ(negative[0].description, std::nullopt);
}

}  // namespace
}  // namespace varkel
