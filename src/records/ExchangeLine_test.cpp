#include "records/ExchangeLine.h"

#include <gtest/gtest.h>

#include "tools/Exceptions.h"

namespace varkel {
namespace {

TEST(ExchangeLineReader, CutsFieldsAndDropsTheFirstCharacterUnexamined) {
  ExchangeLineReader reader("12\",\"b\",\"\",\"K\" trailing");
  EXPECT_EQ(reader.Next(), "2");
  EXPECT_EQ(reader.Next(), "b");
  EXPECT_EQ(reader.Next(), "");
  EXPECT_EQ(reader.Next(), std::nullopt);
  EXPECT_EQ(reader.Last(), "K");
}

TEST(ExchangeLineReader, MissingEndsAreNullopt) {
  ExchangeLineReader empty("");
  EXPECT_EQ(empty.Next(), std::nullopt);
  EXPECT_EQ(empty.Last(), std::nullopt);
  ExchangeLineReader open("\"abc");
  EXPECT_EQ(open.Last(), std::nullopt);
}

TEST(NumberFields, RecordNumbersDropBlanksAndLeadingZeros) {
  EXPECT_EQ(RecordNumberField(" 007 "), 7);
  EXPECT_EQ(RecordNumberField("0042"), 42);
  EXPECT_EQ(RecordNumberField("0x10"), 16);  // "x10" after the zero goes
  for (const char* bad : {"", "   ", "0", "000", "12a"}) {
    EXPECT_THROW(RecordNumberField(bad), EConvertError) << bad;
  }
  EXPECT_EQ(OptionalNumberField(""), 0);
  EXPECT_EQ(OptionalNumberField("23"), 23);
  EXPECT_THROW(OptionalNumberField(" "), EConvertError);
}

TEST(NumberFields, SixteenBitRange) {
  EXPECT_TRUE(Fits16Bits(0));
  EXPECT_TRUE(Fits16Bits(65535));
  EXPECT_FALSE(Fits16Bits(65536));
  EXPECT_FALSE(Fits16Bits(-1));
  EXPECT_EQ(OutOfRangeMessage(1, "numer PLU"), "pole nr 1 (numer PLU) poza zakresem 0..65535");
}

TEST(JoinFields, QuotesAndSeparators) {
  EXPECT_EQ(JoinFields({"1", "a", ""}), "\"1\",\"a\",\"\"");
  EXPECT_EQ(JoinFields({"7"}), "\"7\"");
}

}  // namespace
}  // namespace varkel
