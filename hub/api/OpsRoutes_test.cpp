#include "api/OpsRoutes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "api/RouteFixture.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

class OpsRoutesTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    Serve(
        [this](HttpServer& s, Hub& hub, const Gate& gate, const Submitter&) { AddOpsRoutes(s, hub, gate, metrics_); });
  }
  Metrics metrics_;
};

TEST_F(OpsRoutesTest, TheHealthGlancesAtEveryRegister) {
  const Answer a = Ask("GET", "/api/v1/health", "");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Content-Type"), "application/json; charset=utf-8");
  const json health = a.Json();
  EXPECT_EQ(health["status"], "ok");
  EXPECT_EQ(health["journal"], "writable");
  ASSERT_EQ(health["registers"].size(), 3U);
  EXPECT_EQ(health["registers"]["till-2"]["queue_length"], 0);
}

TEST_F(OpsRoutesTest, TheMetricsTellEachRegistersQueueAndTheJournal) {
  const Answer a = Ask("GET", "/metrics");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  for (const char* line : {"varkel_hub_queue_length{register=\"till-1\"} 0\n",
                           "varkel_hub_queue_length{register=\"till-2\"} 0\n", "varkel_hub_journal_bytes "}) {
    EXPECT_NE(a.body.find(line), std::string::npos) << line;
  }
  // Reachability unknown (never probed): no line rather than a guess.
  EXPECT_EQ(a.body.find("varkel_hub_register_reachable{"), std::string::npos);
}

// A token is told of the registers it may read, and of no other.
TEST_F(OpsRoutesTest, TheMetricsNameOnlyTheRegistersTheTokenMayRead) {
  const struct {
    const char* token;
    std::vector<std::string> registers;
  } cases[] = {
      {"all", {"till-1", "till-2", "till-3"}},
      {"pair", {"till-1", "till-2"}},
      {"reader", {"till-1"}},
      {"writer", {}},
  };
  for (const auto& c : cases) {
    const Answer a = Ask("GET", "/metrics", c.token);
    ASSERT_EQ(a.status, 200) << c.token;
    for (const char* id : {"till-1", "till-2", "till-3"}) {
      const bool shown = std::find(c.registers.begin(), c.registers.end(), id) != c.registers.end();
      const std::string queue = std::string("varkel_hub_queue_length{register=\"") + id + "\"} 0\n";
      const std::string named = std::string("register=\"") + id + "\"";
      if (shown) {
        EXPECT_NE(a.body.find(queue), std::string::npos) << c.token << " " << id;
      } else {
        EXPECT_EQ(a.body.find(named), std::string::npos) << c.token << " " << id;
      }
    }
    EXPECT_NE(a.body.find("\nvarkel_hub_journal_bytes "), std::string::npos) << c.token;
  }
}

}  // namespace
}  // namespace varkel::hub
