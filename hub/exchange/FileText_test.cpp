#include "exchange/FileText.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace varkel::hub {
namespace {

TEST(FileText, PolishLettersOfANameGoToCodePage852AndBack) {
  const std::string letters = "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
  std::string file;
  ASSERT_FALSE(NameToFile(letters, file));
  EXPECT_EQ(file, "\xA5\x86\xA9\x88\xE4\xA2\x98\xAB\xBE\xA4\x8F\xA8\x9D\xE3\xE0\x97\x8D\xBD");
  EXPECT_EQ(NameFromFile(file), letters);
}

// A byte Windows-1250 leaves undefined becomes U+FFFD, among the bytes
// around it, whichever the text.
TEST(FileText, AnUndefinedByteIsReadAsTheReplacementCharacter) {
  EXPECT_EQ(PlainFromFile("a\x81z\x98"), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
  EXPECT_EQ(NameFromFile("\x81\xA5"), "\xEF\xBF\xBD\xC4\x85");  // then ą
  EXPECT_EQ(PlainFromFile(""), "");
}

TEST(FileText, OtherWindows1250CharactersOfANameStayAsTheyAre) {
  std::string file;
  ASSERT_FALSE(NameToFile("Caf\xC3\xA9 \xE2\x82\xAC \xC3\x9F \xC5\xBD", file));  // "Café € ß Ž"
  EXPECT_EQ(file, "Caf\xE9 \x80 \xDF \x8E");
  EXPECT_EQ(NameFromFile(file), "Caf\xC3\xA9 \xE2\x82\xAC \xC3\x9F \xC5\xBD");
}

// Characters the file cannot carry back unchanged, each with the reason's key words.
TEST(FileText, RefusesWhatTheFileCannotCarryFaithfully) {
  struct Case {
    const char* text;
    const char* character;
    const char* reason;
  };
  const Case cases[] = {
      {"Gr\xC3\xA4tz", "\xC3\xA4", "would be read back as \"\xC5\x84\""},  // ä -> ń
      {"\xC2\xA9 2026", "\xC2\xA9", "would be read back as"},              // © is ę's byte
      {"a\xE2\x80\x94"
       "b",
       "\xE2\x80\x94", "would be read back as"},                   // — is Ś's byte
      {"Ni\xC3\xB1o", "\xC3\xB1", "is not in Windows-1250"},       // ñ
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD", "is not in Windows-1250"},  // 中
      {"a\tb", "U+0009", "control character"},
      {"a\r\nb", "U+000D", "control character"},
  };
  for (const Case& c : cases) {
    std::string file;
    const auto refusal = NameToFile(c.text, file);
    ASSERT_TRUE(refusal) << c.text;
    EXPECT_EQ(refusal->character, c.character) << c.text;
    EXPECT_NE(refusal->reason.find(c.reason), std::string::npos) << refusal->reason;
  }
}

TEST(FileText, PlainFieldsKeepWindows1250BytesWithoutTheNameConversion) {
  std::string file;
  ASSERT_FALSE(PlainToFile("\xC3\xA4\xC4\x85", file));  // "äą": no code page 852 in plain fields
  EXPECT_EQ(file, "\xE4\xB9");
  EXPECT_EQ(PlainFromFile(file), "\xC3\xA4\xC4\x85");
  EXPECT_TRUE(PlainToFile("\xC3\xB1", file));
  EXPECT_TRUE(PlainToFile("\xFF", file));  // not UTF-8
}

TEST(FileText, TextThatIsNoUtf8IsRefused) {
  std::string file;
  EXPECT_FALSE(NameToFile("za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", file));
  for (const char* bad : {"\xC5", "\xC0\xAF" /* overlong */, "\xED\xA0\x80" /* a surrogate */}) {
    EXPECT_TRUE(NameToFile(bad, file)) << bad;
  }
}

// Each ASCII character, the bulk of every file, is its own byte either way
// in both kinds of field, and each control character is refused by its code,
// the same among letters the conversion changes.
TEST(FileText, EachAsciiCharacterIsItsOwnByteAndControlsAreRefused) {
  for (int c = 0; c < 0x80; ++c) {
    const std::string text = "\xC5\xBC" + std::string(1, static_cast<char>(c)) + "\xC4\x85";  // ż, c, ą
    std::string name;
    std::string plain;
    const auto name_refusal = NameToFile(text, name);
    const auto plain_refusal = PlainToFile(text, plain);
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", c);
      ASSERT_TRUE(name_refusal) << c;
      ASSERT_TRUE(plain_refusal) << c;
      EXPECT_EQ(name_refusal->character, code);
      EXPECT_EQ(name_refusal->reason,
                std::string("a control character (") + code + ") cannot stand in an exchange line");
      EXPECT_EQ(plain_refusal->reason, name_refusal->reason);
      continue;
    }
    ASSERT_FALSE(name_refusal) << c;
    ASSERT_FALSE(plain_refusal) << c;
    EXPECT_EQ(name, "\xBE" + std::string(1, static_cast<char>(c)) + "\xA5") << c;   // code page 852
    EXPECT_EQ(plain, "\xBF" + std::string(1, static_cast<char>(c)) + "\xB9") << c;  // Windows-1250
    EXPECT_EQ(NameFromFile(name), text) << c;
    EXPECT_EQ(PlainFromFile(plain), text) << c;
  }
}

}  // namespace
}  // namespace varkel::hub
