#include "api/RolloutRequest.h"

#include <gtest/gtest.h>

#include "base/HubError.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

Settings Shop() {
  Settings settings;
  for (const char* id : {"till-1", "till-2", "till-3", "office"}) {
    RegisterSettings r;
    r.id = id;
    settings.registers.push_back(r);
  }
  settings.groups["shop-12"] = {"till-1", "till-2", "till-3"};
  return settings;
}

json AnyGoods(const json& goods, bool delete_missing) { return {{"goods", goods}, {"delete_missing", delete_missing}}; }

TEST(RolloutRequestTest, RegistersAndTheGroupMakeOneListEachOnceTheCanaryFirst) {
  const json body = {{"goods", json::array({{{"plu", 1}}})},
                     {"registers", {"office", "till-2"}},
                     {"group", "shop-12"},
                     {"canary", "till-3"}};
  const Rollout rollout = ParseRolloutRequest(body, Shop(), &AnyGoods);
  std::vector<std::pair<std::string, int>> parts;
  for (const auto& p : rollout.parts) parts.emplace_back(p.register_id, p.position);
  EXPECT_EQ(parts,
            (std::vector<std::pair<std::string, int>>{{"office", 1}, {"till-2", 2}, {"till-1", 3}, {"till-3", 0}}));
  EXPECT_EQ(rollout.canary, "till-3");
  EXPECT_TRUE(rollout.stop_on_failure) << "stopping on failure is the default";
  EXPECT_EQ(rollout.desired, (json{{"goods", body["goods"]}, {"delete_missing", false}}));

  const Rollout other = ParseRolloutRequest(
      {{"goods", json::array()}, {"registers", {"till-1"}}, {"delete_missing", true}, {"stop_on_failure", false}},
      Shop(), &AnyGoods);
  EXPECT_FALSE(other.stop_on_failure);
  EXPECT_EQ(other.desired["delete_missing"], true);
  EXPECT_EQ(other.canary, "");
}

TEST(RolloutRequestTest, WhatIsNotARolloutIsRefusedNamingTheField) {
  struct Case {
    json body;
    int status;
    const char* code;
    const char* field;
  };
  const json goods = json::array();
  const Case cases[] = {
      {json::array(), 400, "bad_request", ""},
      {{{"registers", {"till-1"}}}, 400, "bad_request", "goods"},
      {{{"goods", {{"plu", 1}}}, {"registers", {"till-1"}}}, 400, "bad_request", "goods"},
      {{{"goods", goods}}, 400, "bad_request", "registers"},
      {{{"goods", goods}, {"registers", json::array()}}, 400, "bad_request", "registers"},
      {{{"goods", goods}, {"registers", {1}}}, 400, "bad_request", "registers"},
      {{{"goods", goods}, {"registers", {"till-9"}}}, 404, "unknown_register", "registers"},
      {{{"goods", goods}, {"group", "shop-99"}}, 404, "unknown_group", "group"},
      {{{"goods", goods}, {"registers", {"till-1"}}, {"canary", "till-2"}}, 400, "bad_request", "canary"},
      {{{"goods", goods}, {"registers", {"till-1"}}, {"stop_on_failure", "no"}}, 400, "bad_request", "stop_on_failure"},
      {{{"goods", goods}, {"registers", {"till-1"}}, {"delete_missing", 1}}, 400, "bad_request", "delete_missing"},
      {{{"goods", goods}, {"registers", {"till-1"}}, {"tills", 2}}, 400, "bad_request", "tills"},
  };
  for (const auto& c : cases) {
    try {
      ParseRolloutRequest(c.body, Shop(), &AnyGoods);
      ADD_FAILURE() << c.body << " was taken";
    } catch (const HubError& e) {
      EXPECT_EQ(e.Status(), c.status) << c.body;
      EXPECT_EQ(e.Code(), c.code) << c.body;
      EXPECT_EQ(e.Where().value("field", ""), c.field) << c.body;
    }
  }
}

// Each name is held to the rights before it is looked up: an unknown one
// reaches them as a known one does, and what they refuse is refused first.
TEST(RolloutRequestTest, TheRightsAreAskedOfEachNameBeforeItIsLookedUp) {
  const json goods = json::array();
  const struct {
    json body;
    std::vector<std::string> asked;
    const char* code;  // "" when taken
  } cases[] = {
      {{{"goods", goods}, {"registers", {"till-1", "till-9"}}}, {"till-1", "till-9"}, "unknown_register"},
      {{{"goods", goods}, {"registers", {"till-2"}}, {"group", "shop-12"}},
       {"till-2", "group shop-12: till-1 till-2 till-3"},
       ""},
      {{{"goods", goods}, {"group", "shop-99"}}, {"group shop-99: none"}, "unknown_group"},
      {{{"goods", goods}, {"registers", {"secret"}}}, {"secret"}, "forbidden"},
      {{{"goods", goods}, {"group", "hidden"}}, {"group hidden: none"}, "forbidden"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    RolloutRights rights;
    rights.named = [&asked](const std::string& id) {
      asked.push_back(id);
      if (id == "secret") throw HubError(403, "forbidden", "no");
    };
    rights.grouped = [&asked](const std::string& group, const std::vector<std::string>* registers) {
      std::string text = "group " + group + ":";
      for (const std::string& id : registers ? *registers : std::vector<std::string>{}) text += " " + id;
      asked.push_back(registers ? text : text + " none");
      if (group == "hidden") throw HubError(403, "forbidden", "no");
    };
    std::string code;
    try {
      ParseRolloutRequest(c.body, Shop(), &AnyGoods, rights);
    } catch (const HubError& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, c.code) << c.body;
    EXPECT_EQ(asked, c.asked) << c.body;
  }
}

TEST(RolloutRequestTest, GoodsASyncWouldRefuseAreRefused) {
  const auto refuse = [](const json&, bool) -> json {
    throw HubError(422, "duplicate_items", "twice", json{{"plu", {5}}});
  };
  try {
    ParseRolloutRequest({{"goods", json::array()}, {"registers", {"till-1"}}}, Shop(), refuse);
    ADD_FAILURE() << "taken";
  } catch (const HubError& e) {
    EXPECT_EQ(e.Code(), "duplicate_items");
  }
}

}  // namespace
}  // namespace varkel::hub
