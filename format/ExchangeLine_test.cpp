/*
 * Checks the cutting and joining of exchange lines on short literals. The reader and CutLine are
 * tried on loose input, with an odd first character, a tail or a missing end; ReadOutFields is
 * tried on lines that break its stricter rules. One test sends fields through JoinFields and back
 * through CutLine.
 */
#include "format/ExchangeLine.h"

#include <gtest/gtest.h>

namespace varkel {
namespace {

TEST(ExchangeLineReader, CutsFieldsAndDropsTheFirstCharacterUnexamined) {
  ExchangeLineReader reader("12\",\"b\",\"\",\"K\" trailing");
  EXPECT_EQ(reader.Next(), "2");
  EXPECT_EQ(reader.Next(), "b");
  EXPECT_EQ(reader.Next(), "");
  // What is left is K" trailing, without a separator. The failed Next must not consume it, or Last
  // could not return K.
  EXPECT_EQ(reader.Next(), std::nullopt);
  EXPECT_EQ(reader.Last(), "K");
}

TEST(ExchangeLineReader, MissingEndsAreNullopt) {
  ExchangeLineReader empty("");
  EXPECT_EQ(empty.Next(), std::nullopt);
  EXPECT_EQ(empty.Last(), std::nullopt);
  // The opening quote is dropped as the first character, so no quote is left to end abc.
  ExchangeLineReader open("\"abc");
  EXPECT_EQ(open.Last(), std::nullopt);
}

TEST(JoinFields, QuotesAndSeparators) {
  EXPECT_EQ(JoinFields({"1", "a", ""}), "\"1\",\"a\",\"\"");
  EXPECT_EQ(JoinFields({"7"}), "\"7\"");
}

// A line the tool reads is cut where the reader cuts it, whatever its kind.
TEST(CutLine, CutsAsTheReaderDoes) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(CutLine("\"1\",\"a\",\"\"", 3), (V{"1", "a", ""}));
  EXPECT_EQ(CutLine("x1\",\"b\"tail", 2), (V{"1", "b"}));
  // Two fields where three are asked for: the second Next finds no separator after a.
  EXPECT_EQ(CutLine("\"1\",\"a\"", 3), std::nullopt);
  EXPECT_EQ(CutLine("\"1\",\"a", 2), std::nullopt);
  EXPECT_EQ(CutLine("", 1), std::nullopt);
  // A quote inside a field ends the last field early.
  EXPECT_EQ(CutLine("\"1\",\"a\"b\"", 2), (V{"1", "a"}));
}

TEST(CutLine, ReadsBackWhatJoinFieldsWrites) {
  // Commas inside fields do no harm, since only a comma between two double quotes separates.
  const std::vector<std::string> fields = {"12", "Na,me", "", "4,20", "K"};
  const std::string line = JoinFields(fields);
  const auto cut = CutLine(line, fields.size());
  ASSERT_TRUE(cut);
  EXPECT_EQ(std::vector<std::string>(cut->begin(), cut->end()), fields);
}

TEST(JoinPlaced, EachValueAtItsPlaceTheOthersEmpty) {
  EXPECT_EQ(JoinPlaced(4, {{3, "c"}, {1, "a"}}), "\"a\",\"\",\"c\",\"\"");
  // Places 0 and 3 lie just outside a line of two fields, one on each side.
  EXPECT_EQ(JoinPlaced(2, {{0, "x"}, {3, "y"}}), "\"\",\"\"");
}

TEST(ReadOutFields, SurplusPiecesBelongToTheFreeField) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ReadOutFields("\"1\",\"a\",\"b\"", 3, 1), (V{"1", "a", "b"}));
  // Four pieces for three fields: the surplus one returns to field 1 together with its separator.
  EXPECT_EQ(ReadOutFields("\"1\",\"x\",\"y\",\"b\"", 3, 1), (V{"1", "x\",\"y", "b"}));
  EXPECT_EQ(ReadOutFields("\"1\",\"a\"", 3, 1), std::nullopt);
  EXPECT_EQ(ReadOutFields("\"1\",\"a\",\"b", 3, 1), std::nullopt);
  EXPECT_EQ(ReadOutFields("1\",\"a\",\"b\"", 3, 1), std::nullopt);
  EXPECT_EQ(ReadOutFields("\"", 1, 0), std::nullopt);
  // Two quotes are the shortest valid line and hold one empty field, unlike the single quote
  // above.
  EXPECT_EQ(ReadOutFields("\"\"", 1, 0), (V{""}));
}

}  // namespace
}  // namespace varkel
