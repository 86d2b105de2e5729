#include "api/OpsRoutes.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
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

// The scrape asks whatever keeps the desired states for each register's,
// and tells a token those of the registers it may read; left without one,
// it tells of none.
class OpsRoutesDesiredTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    Serve([this](HttpServer& s, Hub& hub, const Gate& gate, const Submitter&) {
      AddOpsRoutes(s, hub, gate, metrics_, [this](const std::string& register_id) {
        std::lock_guard lock(mutex_);  // asked on the server's thread
        asked_.push_back(register_id);
        if (register_id == "till-2") return std::vector<Metrics::DesiredNow>{};
        return std::vector<Metrics::DesiredNow>{{"goods", register_id == "till-1" ? "converged" : "failed", 2, {}}};
      });
    });
  }
  std::vector<std::string> Asked() {
    std::lock_guard lock(mutex_);
    return std::exchange(asked_, {});
  }
  Metrics metrics_;
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

TEST_F(OpsRoutesDesiredTest, TheMetricsTellTheDesiredStatesOfTheRegistersTheTokenMayRead) {
  const struct {
    const char* token;
    bool till1;
    bool till3;
  } cases[] = {{"all", true, true}, {"pair", true, false}, {"reader", true, false}, {"writer", false, false}};
  for (const auto& c : cases) {
    const Answer a = Ask("GET", "/metrics", c.token);
    ASSERT_EQ(a.status, 200) << c.token;
    EXPECT_EQ(Asked(), (std::vector<std::string>{"till-1", "till-2", "till-3"}));
    const bool till1 =
        a.body.find("varkel_hub_desired_state{register=\"till-1\",kind=\"goods\",state=\"converged\"} 1\n") !=
        std::string::npos;
    const bool till3 =
        a.body.find("varkel_hub_desired_state{register=\"till-3\",kind=\"goods\",state=\"failed\"} 1\n") !=
        std::string::npos;
    EXPECT_EQ(till1, c.till1) << c.token << "\n" << a.body;
    EXPECT_EQ(till3, c.till3) << c.token << "\n" << a.body;
    EXPECT_EQ(a.body.find("register=\"till-2\",kind="), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("varkel_hub_desired") != std::string::npos, c.till1 || c.till3) << c.token;
  }
}

TEST_F(OpsRoutesTest, WithoutTheDesiredStatesTheMetricsTellOfNone) {
  const Answer a = Ask("GET", "/metrics");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body.find("varkel_hub_desired"), std::string::npos) << a.body;
}

}  // namespace
}  // namespace varkel::hub
