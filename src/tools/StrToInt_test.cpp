/*
 * Checks the conversion from both sides: a table of accepted texts with their values, and a list
 * of refused ones whose exception must carry the exact message and class name.
 */
#include "tools/StrToInt.h"

#include <gtest/gtest.h>

#include "tools/Exceptions.h"

namespace varkel {
namespace {

TEST(StrToInt, AcceptsTheStandardForms) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"  42", 42},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"$1F", 31},
      {"x1f", 31},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, RejectsEverythingElseWithTheSystemMessage) {
  // 2147483648 and -2147483649 lie one past either end of the range. In "015x" the x does not
  // follow a leading 0 directly, so the text is read as decimal and fails at the x.
  const char* bad[] = {"",   " ",    "abc", "12 ", "1 2",        "+",           "-",
                       "0x", "$",    "1e3", "\t1", "2147483648", "-2147483649", "99999999999999999999",
                       "$G", "015x", "1.5"};
  for (const char* text : bad) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
      EXPECT_STREQ(e.ClassName(), "EConvertError");
    }
  }
}

}  // namespace
}  // namespace varkel
