#include "http/HttpMessage.h"

#include <gtest/gtest.h>

namespace varkel::hub {
namespace {

TEST(HttpMessageTest, TargetsAreSplitAndDecoded) {
  struct Case {
    const char* target;
    bool ok;
    std::string path;
    HttpFields query;
  };
  const Case cases[] = {
      {"/", true, "/", {}},
      {"/a%20b/%2e%2E%2Fc%00", true, std::string("/a b/../c\0", 10), {}},
      {"/a+b?q=a+b%2B&&empty=&bare&k%3D=%3d", true, "/a+b", {{"q", "a b+"}, {"empty", ""}, {"bare", ""}, {"k=", "="}}},
      {"/x?wait=5&wait=6", true, "/x", {{"wait", "5"}, {"wait", "6"}}},
      {"/x?", true, "/x", {}},
      {"/%C5%BC%c3%B3", true, "/\xC5\xBC\xC3\xB3", {}},
      {"", false, "", {}},
      {"x/y", false, "", {}},
      {"http://host/x", false, "", {}},
      {"/a%2", false, "", {}},
      {"/a%", false, "", {}},
      {"/a%zz", false, "", {}},
      {"/a?b=%g1", false, "", {}},
      {"/a?%=1", false, "", {}},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    EXPECT_EQ(ParseTarget(c.target, request), c.ok) << c.target;
    if (!c.ok) continue;
    EXPECT_EQ(request.path, c.path) << c.target;
    EXPECT_EQ(request.query, c.query) << c.target;
  }
}

TEST(HttpMessageTest, HeaderNamesIgnoreCaseParameterNamesDoNot) {
  HttpRequest request;
  request.headers = {{"content-TYPE", "text/plain"}, {"Content-Type", "second"}};
  request.query = {{"wait", "5"}};
  EXPECT_EQ(request.Header("Content-Type"), "text/plain");
  EXPECT_EQ(request.Header("Origin"), "");
  EXPECT_TRUE(request.HasParam("wait"));
  EXPECT_FALSE(request.HasParam("WAIT"));
  EXPECT_EQ(request.Param("wait"), "5");
  EXPECT_EQ(request.Param("nowait"), "");

  HttpResponse response;
  response.SetHeader("Vary", "Origin");
  response.SetContent("{}", "application/json");
  response.SetHeader("vary", "Host");
  EXPECT_EQ(response.headers, (HttpFields{{"Vary", "Host"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(response.Header("content-type"), "application/json");
}

}  // namespace
}  // namespace varkel::hub
