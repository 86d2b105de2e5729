#include "platform/windows/CommandLine.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

namespace platform {
namespace {

struct Case {
  std::wstring argument;
  std::wstring quoted;
};

// The Microsoft C runtime's rules: quotes around what holds a space, a
// tab, a line end or a quote, and around nothing; a quote escaped with a
// backslash; backslashes doubled only before a quote, the closing one too.
TEST(CommandLineTest, QuotesByTheCRuntimesRules) {
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"tab\there", L"\"tab\there\""},
      {L"a\"b", L"\"a\\\"b\""},
      {L"\"", L"\"\\\"\""},
      {L"a\\b", L"a\\b"},
      {L"a\\\\b c", L"\"a\\\\b c\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
      {L"trailing\\", L"trailing\\"},
      {L"a b\\", L"\"a b\\\\\""},
      {L"a b\\\\", L"\"a b\\\\\\\\\""},
      {L"C:\\Program Files\\x", L"\"C:\\Program Files\\x\""},
      {L"za\u017c\u00f3\u0142\u0107", L"za\u017c\u00f3\u0142\u0107"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineOf({L"prog.exe", c.argument}), L"prog.exe " + c.quoted) << c.quoted;
    // The system's own parser reads the same rules back.
    int argc = 0;
    const std::wstring line = CommandLineOf({L"prog.exe", c.argument, L"last"});
    wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(argc, 3) << line;
    if (argc == 3) {
      EXPECT_EQ(std::wstring(argv[1]), c.argument) << line;
      EXPECT_EQ(std::wstring(argv[2]), L"last") << line;
    }
    ::LocalFree(argv);
  }
}

TEST(CommandLineTest, AProgramNameWithASpaceIsQuoted) {
  EXPECT_EQ(CommandLineOf({L"C:\\Program Files\\varkel.exe", L"neo"}), L"\"C:\\Program Files\\varkel.exe\" neo");
}

}  // namespace
}  // namespace platform
