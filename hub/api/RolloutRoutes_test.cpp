#include "api/RolloutRoutes.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "api/RouteFixture.h"
#include "jobs/CommandTable.h"
#include "rollouts/RolloutHost.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

class RolloutRoutesTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    Serve([this](HttpServer& s, Hub& hub, const Gate& gate, const Submitter&) {
      host_ = std::make_unique<HubRolloutHost>(hub, kGoodsSyncApply, &SyncRequestOf);
      rollouts_ = std::make_unique<Rollouts>(hub.Records(), *host_);
      AddRolloutRoutes(s, hub, *rollouts_, gate);
    });
  }
  void TearDown() override {
    server_->Stop();
    serving_.join();
    server_.reset();
    rollouts_.reset();
    host_.reset();
    RouteFixture::TearDown();
  }
  Answer Start(const std::string& body, const std::string& key = "", const std::string& token = "all") {
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
    if (!key.empty()) headers.emplace_back("Idempotency-Key", key);
    return Ask("POST", "/api/v1/rollouts", token, body, headers);
  }
  size_t Made() { return rollouts_->Recent(100).size(); }

  static constexpr const char* kOne = R"({"goods":[{"plu":1,"name":"Towar"}],"registers":["till-1"]})";
  static constexpr const char* kTwo = R"({"goods":[{"plu":1,"name":"Towar"}],"registers":["till-1","till-2"]})";
  std::unique_ptr<HubRolloutHost> host_;
  std::unique_ptr<Rollouts> rollouts_;
};

TEST_F(RolloutRoutesTest, ARepeatedKeyAnswersWithTheRolloutItMade) {
  const Answer first = Start(kOne, "roll-1");
  ASSERT_EQ(first.status, 201) << first.body;
  const std::string id = first.Json()["rollout"]["id"];
  EXPECT_EQ(first.Header("Location"), "/api/v1/rollouts/" + id);

  const Answer again = Start(kOne, "roll-1");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.Json()["rollout"]["id"], id);
  EXPECT_EQ(again.Header("Location"), "/api/v1/rollouts/" + id);

  const Answer other = Start(kTwo, "roll-1");
  EXPECT_EQ(other.status, 422);
  EXPECT_EQ(other.Code(), "idempotency_key_reused");
  // The quoted form names the same key.
  EXPECT_EQ(Start(kOne, "\"roll-1\"").status, 200);
  EXPECT_EQ(Start(kTwo, "roll-2").status, 201);
  EXPECT_EQ(Made(), 2U);
}

// However many callers bring one key at once, it makes one rollout.
TEST_F(RolloutRoutesTest, OneKeyBroughtAtOnceMakesOneRollout) {
  std::vector<int> statuses(8);
  std::vector<std::thread> callers;
  for (int& status : statuses) {
    callers.emplace_back([this, &status] { status = Start(kOne, "at-once").status; });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 7);
  EXPECT_EQ(Made(), 1U);
}

TEST_F(RolloutRoutesTest, WithoutAKeyEveryRequestStartsOne) {
  EXPECT_EQ(Start(kOne).status, 201);
  EXPECT_EQ(Start(kOne).status, 201);
  EXPECT_EQ(Made(), 2U);
}

TEST_F(RolloutRoutesTest, EveryRefusalHasItsStatusAndStartsNothing) {
  struct Case {
    std::string body;
    const char* key;
    const char* token;
    int status;
    const char* code;
  };
  const std::vector<Case> cases = {
      {kOne, "a b", "all", 400, "bad_idempotency_key"},
      {kOne, "", "reader", 403, "forbidden"},
      {kTwo, "", "pair", 403, "forbidden"},
      {R"({"goods":[],"registers":["till-9"]})", "", "all", 404, "unknown_register"},
      {"{", "", "all", 400, "bad_json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + " as " + c.token);
    const Answer a = Start(c.body, c.key, c.token);
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.Code(), c.code);
  }
  const Answer plain = Ask("POST", "/api/v1/rollouts", "all", kOne, {{"Content-Type", "text/plain"}});
  EXPECT_EQ(plain.status, 415);
  EXPECT_EQ(Made(), 0U);
  EXPECT_EQ(Ask("GET", "/api/v1/rollouts/nope").Code(), "unknown_rollout");
}

}  // namespace
}  // namespace varkel::hub
