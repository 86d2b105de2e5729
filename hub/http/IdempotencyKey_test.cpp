#include "http/IdempotencyKey.h"

#include <gtest/gtest.h>

namespace varkel::hub {
namespace {

TEST(IdempotencyKeyTest, TakesAQuotedStringOrABareTokenAndNothingElse) {
  const std::string longest(255, 'k');
  const struct {
    std::string value;
    std::optional<std::string> key;
  } cases[] = {
      {"\"8e03978e-40d5-43e8-bc93-6894a57f9324\"", "8e03978e-40d5-43e8-bc93-6894a57f9324"},
      {"\"a key with spaces\"", "a key with spaces"},
      {R"("say \"hi\" \\ bye")", R"(say "hi" \ bye)"},
      {" \"padded\"\t", "padded"},
      {"order-17:retry_2.x", "order-17:retry_2.x"},
      {longest, longest},
      {"\"" + longest + "\"", longest},
      {"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"", std::nullopt},
      {"\"open", std::nullopt},
      {"bare space", std::nullopt},
      {"bare\"quote", std::nullopt},
      {longest + "k", std::nullopt},
      {"\"" + longest + "k\"", std::nullopt},
      {R"("bad \n escape")", std::nullopt},
      {R"("ends in \")", std::nullopt},
      {"\"in\"side\"", std::nullopt},
      {"\"tab\there\"", std::nullopt},
      {"\"z\xc3\xb3\xc5\x82w\"", std::nullopt},
      {"z\xc3\xb3\xc5\x82w", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseIdempotencyKey(c.value), c.key) << c.value;
  }
}

}  // namespace
}  // namespace varkel::hub
