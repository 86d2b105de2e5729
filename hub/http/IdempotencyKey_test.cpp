#include "http/IdempotencyKey.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <utility>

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

// Two callers' same key are two keys, and no caller's key is another's
// whatever their names and keys; the one caller of a hub without tokens
// holds its keys as they are.
TEST(IdempotencyKeyTest, AKeyIsItsCallersOwn) {
  const std::pair<std::string, std::string> held[] = {
      {"", "order-17"},     {"erp", "order-17"}, {"writer", "order-17"}, {"er", "porder-17"},
      {"", "erp order-17"}, {"erp", "x:y"},      {"erp:x", "y"},         {"token", "order-17"},
  };
  std::set<std::string> keys;
  for (const auto& [caller, key] : held) keys.insert(CallersKey(caller, key));
  EXPECT_EQ(keys.size(), std::size(held));
  EXPECT_EQ(CallersKey("", "order-17"), "order-17");
  EXPECT_EQ(CallersKey("erp", "order-17"), CallersKey("erp", "order-17"));
}

}  // namespace
}  // namespace varkel::hub
