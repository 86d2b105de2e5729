#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(LocaleToAnsi, TakesTheCLocaleAsUtf8) {
  // The test process runs in the C locale.
  EXPECT_EQ(LocaleToAnsi("Łódź"),
            "\xA3\xF3"
            "d\x9F");
}

}  // namespace
}  // namespace platform
