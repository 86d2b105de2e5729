/*
 * Pins where text is cut into lines, at CR LF, a lone LF or a lone CR, and how JoinCrLf puts lines
 * back together.
 */
#include "format/LineEnds.h"

#include <gtest/gtest.h>

namespace varkel {
namespace {

using V = std::vector<std::string>;

TEST(SplitLines, EveryTerminatorAndNoEmptyLastLine) {
  EXPECT_EQ(SplitLines("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(SplitLines("a\nb\nc"), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitLines("a\rb\rc\r"), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitLines("a\r\n\r\nb"), (V{"a", "", "b"}));
  // LF before CR is no pair: it counts as two terminators, with an empty line between them.
  EXPECT_EQ(SplitLines("a\n\rb"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitLines(""), V{});
  // One terminator ends one empty line, while empty text has no line at all.
  EXPECT_EQ(SplitLines("\r\n"), (V{""}));
}

// The views cut where the copies do (the hub reads files through them).
TEST(LineViews, CutWhereSplitLinesCuts) {
  for (const std::string_view text : {"a\r\nb\rc\nd", "a\r\n", "", "a\r\n\r\nb", "\n\r\r\n", "x"}) {
    const std::vector<std::string_view> views = LineViews(text);
    EXPECT_EQ(V(views.begin(), views.end()), SplitLines(text)) << text;
  }
}

TEST(JoinCrLf, EveryLineEndedByCrLf) {
  EXPECT_EQ(JoinCrLf({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinCrLf({}), "");
  EXPECT_EQ(SplitLines(JoinCrLf({"a", "", "b"})), (V{"a", "", "b"}));
}

}  // namespace
}  // namespace varkel
