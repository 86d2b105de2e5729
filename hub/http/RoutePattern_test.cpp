#include "http/RoutePattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace varkel::hub {
namespace {

// The hub's own patterns, as its routes spell them.
const std::string kRegister = "/api/v1/registers/([A-Za-z0-9_.-]{1,64})";
const std::vector<std::string> kPatterns = {
    "/",
    "/index.html",
    "/api/v1/openapi.json",
    "/api/v1/health",
    "/metrics",
    "/api/v1/registers",
    kRegister,
    kRegister + "/goods",
    kRegister + "/sales",
    kRegister + "/packaging",
    kRegister + "/packaging/sales",
    kRegister + "/barcodes",
    kRegister + "/goods/([0-9]{1,5})/barcodes",
    kRegister + "/goods/sync",
    kRegister + "/goods/drift",
    kRegister + "/barcodes/sync",
    kRegister + "/barcodes/drift",
    kRegister + "/goods/snapshots",
    kRegister + "/goods/snapshots/([A-Za-z0-9_.-]{1,80})",
    kRegister + "/goods/snapshots/([A-Za-z0-9_.-]{1,80})/restore",
    "/api/v1/rollouts",
    "/api/v1/rollouts/([A-Za-z0-9_.-]{1,64})",
    "/api/v1/rollouts/([A-Za-z0-9_.-]{1,64})/drift",
    "/api/v1/rollouts/([A-Za-z0-9_.-]{1,64})/restore",
    "/api/v1/jobs",
    "/api/v1/jobs/([A-Za-z0-9_.-]{1,64})",
    "/api/v1/jobs/([A-Za-z0-9_.-]{1,64})/exchange-file",
    // The server's own tests'.
    "/echo/(.*)",
};

std::vector<std::string> Paths() {
  const std::string id64(64, 'a');
  const std::string id80(80, 'Z');
  std::vector<std::string> paths = {"",
                                    "/",
                                    "//",
                                    "/index.html",
                                    "/indexXhtml",
                                    "/index.htm",
                                    "/index.html/",
                                    "/api/v1/openapi.json",
                                    "/api/v1/openapi\njson",
                                    "/api/v1/openapi\rjson",
                                    std::string("/api/v1/openapi\0json", 20),
                                    "/api/v1/openapi/json",
                                    "/API/v1/health",
                                    "/api/v1/health",
                                    "/metrics",
                                    "/metrics/",
                                    "/api/v1/registers",
                                    "/api/v1/registers/",
                                    "/api/v1/registers/r1",
                                    "/api/v1/registers/r.1_-A",
                                    "/api/v1/registers/..",
                                    "/api/v1/registers/" + id64,
                                    "/api/v1/registers/" + id64 + "a",
                                    "/api/v1/registers/r 1",
                                    "/api/v1/registers/r%31",
                                    "/api/v1/registers/\xC5\xBC",
                                    "/api/v1/registers/r1/goods",
                                    "/api/v1/registers/r1/goods/",
                                    "/api/v1/registers/r1/sales",
                                    "/api/v1/registers/r1/packaging/sales",
                                    "/api/v1/registers/r1/barcodes",
                                    "/api/v1/registers/r1/goods/1/barcodes",
                                    "/api/v1/registers/r1/goods/65535/barcodes",
                                    "/api/v1/registers/r1/goods/99999/barcodes",
                                    "/api/v1/registers/r1/goods/123456/barcodes",
                                    "/api/v1/registers/r1/goods//barcodes",
                                    "/api/v1/registers/r1/goods/0x1/barcodes",
                                    "/api/v1/registers/r1/goods/snapshots",
                                    "/api/v1/registers/r1/goods/snapshots/",
                                    "/api/v1/registers/r1/goods/snapshots/s-1",
                                    "/api/v1/registers/r1/goods/snapshots/" + id80,
                                    "/api/v1/registers/r1/goods/snapshots/" + id80 + "Z",
                                    "/api/v1/registers/r1/goods/snapshots/s-1/restore",
                                    "/api/v1/registers/r1/goods/snapshots/restore",
                                    "/api/v1/registers/r1/goods/sync",
                                    "/api/v1/registers/r1/goods/drift",
                                    "/api/v1/registers/r1/barcodes/sync",
                                    "/api/v1/registers/goods/goods",
                                    "/api/v1/registers/r1/goods/12/snapshots",
                                    "/api/v1/rollouts",
                                    "/api/v1/rollouts/ro-1",
                                    "/api/v1/rollouts/ro-1/drift",
                                    "/api/v1/rollouts/ro-1/restore",
                                    "/api/v1/rollouts/ro-1/other",
                                    "/api/v1/jobs",
                                    "/api/v1/jobs/",
                                    "/api/v1/jobs/j-00000001",
                                    "/api/v1/jobs/exchange-file",
                                    "/api/v1/jobs/j1/exchange-file",
                                    "/api/v1/jobs/j1/exchange-file/",
                                    "/api/v1/jobs/j1/j2",
                                    "/echo/",
                                    "/echo/a b/c",
                                    "/echo/a\nb",
                                    "/echo/a\rb",
                                    std::string("/echo/\0", 7),
                                    "/echo",
                                    "/echoes/x"};
  return paths;
}

// What std::regex made of every pattern and path, the groups included,
// holds for the pattern read without it.
TEST(RoutePatternTest, MatchesAsTheRegularExpressionWould) {
  size_t matched = 0;
  for (const std::string& pattern : kPatterns) {
    const RoutePattern ours(pattern);
    const std::regex theirs(pattern);
    for (const std::string& path : Paths()) {
      std::smatch match;
      const bool expected = std::regex_match(path, match, theirs);
      std::vector<std::string> got = {"untouched"};
      EXPECT_EQ(ours.Match(path, got), expected) << pattern << " on " << path;
      if (!expected) {
        EXPECT_EQ(got, std::vector<std::string>{"untouched"}) << pattern << " on " << path;
        continue;
      }
      ++matched;
      EXPECT_EQ(got, std::vector<std::string>(match.begin(), match.end())) << pattern << " on " << path;
    }
  }
  // The paths are not all refused: the comparison above saw matches.
  EXPECT_GT(matched, kPatterns.size());
}

TEST(RoutePatternTest, GroupsHoldTheirSegments) {
  struct Case {
    std::string pattern;
    std::string path;
    std::vector<std::string> matches;  // empty: no match
  };
  const Case cases[] = {
      {kRegister + "/goods/([0-9]{1,5})/barcodes",
       "/api/v1/registers/r.1/goods/00042/barcodes",
       {"/api/v1/registers/r.1/goods/00042/barcodes", "r.1", "00042"}},
      {kRegister + "/goods/([0-9]{1,5})/barcodes", "/api/v1/registers/r1/goods/snapshots/barcodes", {}},
      {kRegister + "/goods/snapshots/([A-Za-z0-9_.-]{1,80})",
       "/api/v1/registers/r1/goods/snapshots/12",
       {"/api/v1/registers/r1/goods/snapshots/12", "r1", "12"}},
      {kRegister, "/api/v1/registers/goods", {"/api/v1/registers/goods", "goods"}},
      {"/a.c", "/a/c", {"/a/c"}},
      {"/x([a-c]?)([a-c]*)(.+)", "/xabcd", {"/xabcd", "a", "bc", "d"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    EXPECT_EQ(RoutePattern(c.pattern).Match(c.path, got), !c.matches.empty()) << c.pattern << " on " << c.path;
    if (!c.matches.empty()) {
      EXPECT_EQ(got, c.matches) << c.pattern << " on " << c.path;
    }
  }
}

// What it does not read is refused, never taken for something else.
TEST(RoutePatternTest, RefusesWhatItDoesNotRead) {
  const char* refused[] = {"/a(b",        "/a)b",   "/((a))", "/(?:a)", "/(a)*",       "/[^a]",  "/[a\\d]",
                           "/[]",         "/[a-",   "/[z-a]", "/a{2}",  "/n*",         "/[a]{2", "/[a]{,2}",
                           "/[a]{3,2}",   "/[a]*?", "/.++",   "^/a",    "/a$",         "/a|/b",  "/\\d",
                           "/[a]{99999}", "/*",     "/a]",    "/a}",    "/[[:alpha:]]"};
  for (const char* pattern : refused) {
    EXPECT_THROW(RoutePattern{pattern}, std::invalid_argument) << pattern;
  }
}

}  // namespace
}  // namespace varkel::hub
