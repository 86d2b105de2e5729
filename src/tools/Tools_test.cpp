/*
 * Pins the edge cases of the two text helpers.
 */
#include "tools/Tools.h"

#include <gtest/gtest.h>

namespace varkel {
namespace {

TEST(TextHelpers, TrimSpaces) {
  EXPECT_EQ(TrimSpaces("   "), "");
  EXPECT_EQ(TrimSpaces(""), "");
  // A tab is no blank, so it stops the trimming.
  EXPECT_EQ(TrimSpaces(" \t "), "\t");
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
}

TEST(ReplaceAll, LeftmostNonOverlappingAndNotRescanned) {
  // The match at 0 uses up two letters; the third is copied as it is.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("a;b;", ";", "\n"), "a\nb\n");
  EXPECT_EQ(ReplaceAll("\"12\"", "\"", ""), "12");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("aa", "a", "aa"), "aaaa");
}

}  // namespace
}  // namespace varkel
