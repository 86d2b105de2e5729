#include "api/OpsRoutes.h"

#include "api/RouteFixture.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

class OpsRoutesTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    Serve([this](HttpServer& s, Hub& hub, const Gate&, const Submitter&) { AddOpsRoutes(s, hub, metrics_); });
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
  const Answer a = Ask("GET", "/metrics", "");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  for (const char* line : {"varkel_hub_queue_length{register=\"till-1\"} 0\n",
                           "varkel_hub_queue_length{register=\"till-2\"} 0\n", "varkel_hub_journal_bytes "}) {
    EXPECT_NE(a.body.find(line), std::string::npos) << line;
  }
  // Reachability unknown (never probed): no line rather than a guess.
  EXPECT_EQ(a.body.find("varkel_hub_register_reachable{"), std::string::npos);
}

}  // namespace
}  // namespace varkel::hub
