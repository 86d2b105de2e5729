#include "base/JsonBody.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Refused.h"

namespace varkel::hub {
namespace {

// `depth` arrays, or objects, each in the one before.
std::string Nested(int depth, bool objects) {
  if (!objects) return std::string(depth, '[') + std::string(depth, ']');
  std::string text;
  for (int i = 1; i < depth; ++i) text += "{\"a\":";
  return text + "{}" + std::string(depth - 1, '}');
}

std::string Refusal(std::string_view body, int depth) {
  try {
    ParseJsonBody(body, depth);
  } catch (const Refused& e) {
    EXPECT_EQ(e.Kind(), "bad_json");
    return e.what();
  }
  return "";
}

TEST(JsonBody, NestingUpToTheBoundIsRead) {
  EXPECT_EQ(ParseJsonBody(Nested(4, false), 4), nlohmann::json::parse("[[[[]]]]"));
  EXPECT_EQ(ParseJsonBody(Nested(3, true), 3), nlohmann::json::parse(R"({"a":{"a":{}}})"));
  EXPECT_EQ(ParseJsonBody(R"({"goods": [{"plu": 1, "barcodes": ["1", "2"]}]})")["goods"][0]["barcodes"][1], "2");
  // Brackets in strings are text.
  EXPECT_EQ(ParseJsonBody(R"([["[[[[\"{{{{"]])", 2)[0][0], "[[[[\"{{{{");
}

TEST(JsonBody, DeeperNestingIsRefusedWhereverItIs) {
  for (const std::string& body :
       {Nested(5, false), Nested(5, true), std::string("[{\"a\": [[{}]]}]"), std::string("[[[[\"]]]]\\\"]]]]\"[]]]]]"),
        // Never closed: refused at the depth, not at the end.
        std::string(1 << 20, '[')}) {
    EXPECT_NE(Refusal(body, 4).find("deeper than 4"), std::string::npos) << body.substr(0, 40);
  }
  EXPECT_NE(Refusal(std::string(100000, '['), kMaxJsonDepth).find("deeper than 64"), std::string::npos);
}

TEST(JsonBody, WhatIsNotJsonIsRefused) {
  for (const char* body : {"", "[1,", "{\"a\" 1}", "\xff"}) {
    EXPECT_NE(Refusal(body, 4).find("not JSON"), std::string::npos) << body;
  }
}

}  // namespace
}  // namespace varkel::hub
