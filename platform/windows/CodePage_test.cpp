#include "platform/CodePage.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Arguments come in the ANSI code page: on a Polish system they are taken
// as they are, on another one converted letter by letter.
TEST(LocaleToAnsi, ReadsTheAnsiCodePage) {
  const wchar_t wide[] =
      L"\x0141\x00F3"
      L"d\x017A";  // Łódź
  char acp[16] = {};
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, 4, acp, sizeof acp, nullptr, &lossy);
  ASSERT_GT(n, 0);
  if (lossy) GTEST_SKIP() << "code page " << GetACP() << " has no Polish letters";
  EXPECT_EQ(LocaleToAnsi(std::string(acp, n)),
            "\xA3\xF3"
            "d\x9F");
  if (GetACP() == 1250) {
    EXPECT_EQ(LocaleToAnsi("\x80\x98\xFF"), "\x80\x98\xFF");
  }
}

}  // namespace
}  // namespace platform
