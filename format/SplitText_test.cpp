/*
 * Checks SplitText on empty pieces, empty arguments and a delimiter of several characters.
 */
#include "format/SplitText.h"

#include <gtest/gtest.h>

namespace varkel {
namespace {

TEST(SplitText, PiecesAsTheErrorFileAndBarcodesNeedThem) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitText(";", "a;;b;"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitText(";", ";"), (V{""}));
  EXPECT_EQ(SplitText(";", ";b"), (V{"", "b"}));
  EXPECT_EQ(SplitText(";", ""), V{});
  EXPECT_EQ(SplitText("", "a;b"), (V{"a;b"}));
  // The delimiter is quote, comma, quote, so the pieces come out without quotes.
  EXPECT_EQ(SplitText("\",\"", "1\",\"2\",\"3"), (V{"1", "2", "3"}));
}

}  // namespace
}  // namespace varkel
