#include "http/RouteTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varkel::hub {
namespace {

// The hub's routes in the order it sets them.
const std::string kRegister = "/api/v1/registers/([A-Za-z0-9_.-]{1,64})";
const std::string kSnapshot = "/goods/snapshots/([A-Za-z0-9_.-]{1,80})";
const std::string kRollout = "/api/v1/rollouts/([A-Za-z0-9_.-]{1,64})";
const std::string kJob = "/api/v1/jobs/([A-Za-z0-9_.-]{1,64})";
const std::vector<std::pair<std::string, std::string>> kRoutes = {
    {"GET", "/"},
    {"GET", "/index.html"},
    {"GET", "/api/v1/openapi.json"},
    {"GET", "/api/v1/health"},
    {"GET", "/metrics"},
    {"GET", "/api/v1/registers"},
    {"GET", kRegister},
    {"POST", kRegister + "/goods"},
    {"GET", kRegister + "/goods"},
    {"GET", kRegister + "/sales"},
    {"POST", kRegister + "/packaging"},
    {"GET", kRegister + "/packaging/sales"},
    {"GET", kRegister + "/barcodes"},
    {"POST", kRegister + "/barcodes"},
    {"DELETE", kRegister + "/barcodes"},
    {"DELETE", kRegister + "/goods/([0-9]{1,5})/barcodes"},
    {"POST", kRegister + "/goods/sync"},
    {"POST", kRegister + "/goods/drift"},
    {"POST", kRegister + "/barcodes/sync"},
    {"POST", kRegister + "/barcodes/drift"},
    {"GET", kRegister + "/goods/snapshots"},
    {"GET", kRegister + kSnapshot},
    {"POST", kRegister + kSnapshot + "/restore"},
    {"POST", "/api/v1/rollouts"},
    {"GET", "/api/v1/rollouts"},
    {"GET", kRollout},
    {"POST", kRollout + "/drift"},
    {"POST", kRollout + "/restore"},
    {"GET", "/api/v1/jobs"},
    {"GET", kJob},
    {"GET", kJob + "/exchange-file"},
    {"GET", "/api/v1/audit"},
};

size_t RouteOf(const std::string& method, const std::string& pattern) {
  for (size_t i = 0; i < kRoutes.size(); ++i) {
    if (kRoutes[i] == std::pair(method, pattern)) return i;
  }
  ADD_FAILURE() << "no route " << method << " " << pattern;
  return kRoutes.size();
}

TEST(RouteTableTest, TheFirstRouteOfTheMethodWinsElse405Or404) {
  RouteTable table;
  for (const auto& [method, pattern] : kRoutes) table.Add(method, pattern);
  const std::string r = "/api/v1/registers/r1";
  struct Case {
    std::string method;
    std::string path;
    std::optional<size_t> route;
    std::vector<std::string> matches;
    std::vector<std::string> others;  // no route: the methods that would do
  };
  const Case cases[] = {
      {"GET", "/", RouteOf("GET", "/"), {"/"}, {}},
      {"GET", r, RouteOf("GET", kRegister), {r, "r1"}, {}},
      {"POST", r, std::nullopt, {}, {"GET"}},
      {"GET", r + "/goods", RouteOf("GET", kRegister + "/goods"), {r + "/goods", "r1"}, {}},
      {"POST", r + "/goods", RouteOf("POST", kRegister + "/goods"), {r + "/goods", "r1"}, {}},
      {"DELETE", r + "/goods", std::nullopt, {}, {"POST", "GET"}},
      {"PUT", r + "/barcodes", std::nullopt, {}, {"GET", "POST", "DELETE"}},
      // A number where a snapshot's name could be: the goods' barcodes.
      {"DELETE",
       r + "/goods/12/barcodes",
       RouteOf("DELETE", kRegister + "/goods/([0-9]{1,5})/barcodes"),
       {r + "/goods/12/barcodes", "r1", "12"},
       {}},
      {"GET", r + "/goods/12/barcodes", std::nullopt, {}, {"DELETE"}},
      {"DELETE", r + "/goods/123456/barcodes", std::nullopt, {}, {}},
      {"GET",
       r + "/goods/snapshots/12",
       RouteOf("GET", kRegister + kSnapshot),
       {r + "/goods/snapshots/12", "r1", "12"},
       {}},
      {"GET",
       r + "/goods/snapshots/barcodes",
       RouteOf("GET", kRegister + kSnapshot),
       {r + "/goods/snapshots/barcodes", "r1", "barcodes"},
       {}},
      {"DELETE", r + "/goods/snapshots/barcodes", std::nullopt, {}, {"GET"}},
      {"GET",
       r + "/goods/snapshots",
       RouteOf("GET", kRegister + "/goods/snapshots"),
       {r + "/goods/snapshots", "r1"},
       {}},
      {"POST",
       r + "/goods/snapshots/s1/restore",
       RouteOf("POST", kRegister + kSnapshot + "/restore"),
       {r + "/goods/snapshots/s1/restore", "r1", "s1"},
       {}},
      {"GET", r + "/goods/sync", std::nullopt, {}, {"POST"}},
      // A register named like a path's word is a register.
      {"GET", "/api/v1/registers/goods", RouteOf("GET", kRegister), {"/api/v1/registers/goods", "goods"}, {}},
      {"GET", "/api/v1/jobs/exchange-file", RouteOf("GET", kJob), {"/api/v1/jobs/exchange-file", "exchange-file"}, {}},
      {"GET",
       "/api/v1/jobs/j1/exchange-file",
       RouteOf("GET", kJob + "/exchange-file"),
       {"/api/v1/jobs/j1/exchange-file", "j1"},
       {}},
      {"POST", "/api/v1/rollouts", RouteOf("POST", "/api/v1/rollouts"), {"/api/v1/rollouts"}, {}},
      {"DELETE", "/api/v1/rollouts", std::nullopt, {}, {"POST", "GET"}},
      {"GET", "/api/v1/rollouts/x/drift", std::nullopt, {}, {"POST"}},
      {"GET", "/api/v1/jobs/", std::nullopt, {}, {}},
      {"GET", "/nowhere", std::nullopt, {}, {}},
      {"get", "/", std::nullopt, {}, {"GET"}},
  };
  for (const Case& c : cases) {
    const RouteTable::Found found = table.Find(c.method, c.path);
    EXPECT_EQ(found.route, c.route) << c.method << " " << c.path;
    EXPECT_EQ(found.matches, c.matches) << c.method << " " << c.path;
    EXPECT_EQ(found.others, c.others) << c.method << " " << c.path;
  }
}

// Two routes of one method and overlapping patterns: the first one set.
TEST(RouteTableTest, AnEarlierRouteShadowsALaterOne) {
  RouteTable table;
  EXPECT_EQ(table.Add("GET", "/a/([a-z]+)"), 0u);
  EXPECT_EQ(table.Add("GET", "/a/(b)"), 1u);
  EXPECT_EQ(table.Add("POST", "/a/(b)"), 2u);
  EXPECT_EQ(table.Find("GET", "/a/b").route, 0u);
  EXPECT_EQ(table.Find("POST", "/a/b").route, 2u);
  EXPECT_EQ(table.Find("POST", "/a/c").others, std::vector<std::string>{"GET"});
}

}  // namespace
}  // namespace varkel::hub
