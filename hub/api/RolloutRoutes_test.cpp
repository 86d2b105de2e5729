#include "api/RolloutRoutes.h"

#include <algorithm>
#include <memory>
#include <mutex>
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
    settings_.groups = {{"front", {"till-1"}}, {"back", {"till-3"}}};
    Serve([this](HttpServer& s, Hub& hub, const Gate& gate, const Submitter& submitter) {
      host_ = std::make_unique<HubRolloutHost>(hub, kGoodsSyncApply, &SyncRequestOf);
      rollouts_ = std::make_unique<Rollouts>(hub.Records(), *host_);
      AddRolloutRoutes(s, hub, *rollouts_, gate, submitter);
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

// Outside a token's rights a register or a group is refused alike whether
// the settings know it or not; a token with every right is told which are
// not there.
TEST_F(RolloutRoutesTest, ANameOutsideTheRightsIsRefusedAlikeWhetherItExistsOrNot) {
  const auto body = [](const std::string& field, const std::string& name) {
    return json{{"goods", json::array()}, {field, field == "group" ? json(name) : json::array({name})}}.dump();
  };
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
    return text;
  };
  const struct {
    const char* token;
    const char* field;
    const char* there;
    const char* ghost;
    const char* operation;  // the one the refusal names
  } cases[] = {
      {"reader", "registers", "till-3", "till-9", "read"}, {"reader", "group", "back", "nowhere", "read"},
      {"pair", "registers", "till-3", "till-9", "read"},   {"pair", "group", "back", "nowhere", "read"},
      {"writer", "registers", "till-3", "till-9", "read"}, {"writer", "group", "back", "nowhere", "read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " " + c.field);
    const Answer there = Start(body(c.field, c.there), "", c.token);
    const Answer ghost = Start(body(c.field, c.ghost), "", c.token);
    EXPECT_EQ(there.status, 403) << there.body;
    EXPECT_EQ(there.Code(), "forbidden");
    EXPECT_EQ(there.Json()["error"]["operation"], c.operation);
    EXPECT_EQ(replaced(ghost.body, c.ghost, c.there), there.body);
    EXPECT_EQ(ghost.status, there.status);
  }
  // A group the token may read whole but not write: the right it lacks.
  const Answer front = Start(body("group", "front"), "", "reader");
  EXPECT_EQ(front.status, 403);
  EXPECT_EQ(front.Json()["error"]["operation"], "goods");
  EXPECT_EQ(front.Json()["error"]["group"], "front");
  EXPECT_EQ(Start(body("registers", "till-9")).Code(), "unknown_register");
  EXPECT_EQ(Start(body("group", "nowhere")).Code(), "unknown_group");
  EXPECT_EQ(Start(body("group", "back")).status, 201);
  EXPECT_EQ(Made(), 1U);
}

// A rollout the token may not read whole is, to it, one that is not there,
// byte for byte but for the id; one it may read but not write is refused
// naming the right it lacks, as it knows the registers already.
TEST_F(RolloutRoutesTest, ARolloutBeyondTheTokensRightsIsAnsweredAsOneThatIsNotThere) {
  const std::string one = Start(kOne).Json()["rollout"]["id"];
  const std::string two = Start(kTwo).Json()["rollout"]["id"];
  const struct {
    std::string id;
    const char* token;
  } cases[] = {{two, "reader"}, {one, "writer"}, {two, "writer"}};
  for (const auto& c : cases) {
    const std::string ghost(c.id.size(), 'z');
    for (const auto& [method, tail] : {std::pair{"GET", ""}, std::pair{"POST", "/drift"}, std::pair{"POST", "/restore"},
                                       std::pair{"POST", "/restore?wait=5"}}) {
      SCOPED_TRACE(std::string(c.token) + " " + method + " " + c.id + tail);
      const Answer there = Ask(method, "/api/v1/rollouts/" + c.id + tail, c.token);
      std::string none = Ask(method, "/api/v1/rollouts/" + ghost + tail, c.token).body;
      none.replace(none.find(ghost), ghost.size(), c.id);
      EXPECT_EQ(there.status, 404);
      EXPECT_EQ(there.Code(), "unknown_rollout");
      EXPECT_EQ(there.body, none);
    }
  }
  EXPECT_EQ(Ask("GET", "/api/v1/rollouts/" + one, "reader").status, 200);
  EXPECT_EQ(Ask("GET", "/api/v1/rollouts/" + two, "pair").status, 200);
  const Answer restore = Ask("POST", "/api/v1/rollouts/" + one + "/restore", "reader");
  EXPECT_EQ(restore.status, 403) << restore.body;
  EXPECT_EQ(restore.Code(), "forbidden");
  EXPECT_EQ(restore.Json()["error"]["operation"], "goods");
  EXPECT_EQ(restore.Json()["error"]["register"], "till-1");
}

// `"desired": true` makes the rollout set each register's desired goods
// state, in its own name and keeping the policy the register had, and
// shows each part following it; a rollout without it answers as it always
// has, and the option must be true or false.
TEST_F(RolloutRoutesTest, TheDesiredOptionSetsEachRegistersDesiredState) {
  struct Set {
    std::string register_id;
    json body;
    bool enforce;
    std::string caller;
  };
  std::mutex mutex;
  std::vector<Set> sets;
  host_->Follow({[&](const std::string& register_id, const json& body, bool enforce, const std::string& caller) {
                   std::lock_guard lock(mutex);
                   sets.push_back({register_id, body, enforce, caller});
                   DesiredRecord record;
                   record.register_id = register_id;
                   record.version = 4;
                   record.state = DesiredStateName::kPending;
                   record.reason = "unreachable";
                   return record;
                 },
                 [](const std::string& register_id) {
                   std::optional<DesiredRecord> held;
                   if (register_id == "till-2") {
                     held.emplace();
                     held->version = 4;
                     held->state = DesiredStateName::kPending;
                     held->enforce = true;
                   }
                   return held;
                 }});
  const Answer plain = Start(kOne);
  ASSERT_EQ(plain.status, 201) << plain.body;
  EXPECT_FALSE(plain.Json()["rollout"].contains("desired")) << plain.body;
  EXPECT_FALSE(plain.Json()["rollout"]["registers"][0].contains("desired_version")) << plain.body;

  const Answer bad = Start(R"({"goods":[],"registers":["till-1"],"desired":"yes"})");
  EXPECT_EQ(bad.status, 400) << bad.body;
  EXPECT_EQ(bad.Json()["error"]["field"], "desired") << bad.body;

  const Answer started = Start(R"({"goods":[{"plu":1,"name":"Towar"}],"registers":["till-2"],"desired":true})");
  ASSERT_EQ(started.status, 201) << started.body;
  EXPECT_EQ(started.Json()["rollout"]["desired"], true);
  const std::string id = started.Json()["rollout"]["id"];
  json shown;
  for (int i = 0; i < 500; ++i) {
    shown = Ask("GET", "/api/v1/rollouts/" + id).Json();
    if (shown["registers"][0]["state"] == "pending") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(shown["registers"][0]["state"], "pending") << shown;
  EXPECT_EQ(shown["registers"][0]["desired_version"], 4) << shown;
  EXPECT_EQ(shown["state"], "running");
  std::lock_guard lock(mutex);
  ASSERT_EQ(sets.size(), 1U);
  EXPECT_EQ(sets[0].register_id, "till-2");
  EXPECT_EQ(sets[0].body["goods"][0]["name"], "Towar");
  EXPECT_EQ(sets[0].body["delete_missing"], false);
  EXPECT_TRUE(sets[0].enforce) << "the register's drift policy was not kept";
  EXPECT_EQ(sets[0].caller, id);
}

}  // namespace
}  // namespace varkel::hub
