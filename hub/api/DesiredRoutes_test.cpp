#include "api/DesiredRoutes.h"

#include <future>

#include "api/RouteFixture.h"
#include "desired/DesiredHost.h"
#include "sync/SyncInput.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// The routes on a reconciler that never advances by itself: what a route
// records is what its answer and the next GET show.
class DesiredRoutesTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    settings_.groups = {{"shop-12", {"till-1", "till-2", "till-3"}}, {"pair", {"till-1", "till-2"}}};
    Serve([this](HttpServer& s, Hub& hub, const Gate& gate, const Submitter& submitter) {
      host_ = std::make_unique<HubDesiredHost>(hub);
      desired_ = std::make_unique<Reconciler>(hub.Records(), *host_, Reconciler::Options{});
      AddDesiredRoutes(s, hub, *desired_, gate, submitter);
    });
  }
  void TearDown() override {
    RouteFixture::TearDown();
    desired_.reset();
    host_.reset();
  }
  Answer Put(const std::string& target, const std::string& body, const std::string& token = "all") {
    return Ask("PUT", target, token, body, {{"Content-Type", "application/json"}});
  }

  static constexpr const char* kGoods = "/api/v1/registers/till-1/goods/desired";
  static constexpr const char* kBody = R"({"goods":[{"plu":1,"name":"Chleb","price":"4.20"}]})";
  std::unique_ptr<HubDesiredHost> host_;
  std::unique_ptr<Reconciler> desired_;
};

TEST_F(DesiredRoutesTest, APutIsRecordedAndAnsweredWithTheResource) {
  const Answer a = Put(kGoods, kBody);
  ASSERT_EQ(a.status, 200) << a.body;
  const json r = a.Json();
  EXPECT_EQ(r["register"], "till-1");
  EXPECT_EQ(r["kind"], "goods");
  EXPECT_EQ(r["version"], 1);
  EXPECT_EQ(r["state"], "pending");
  EXPECT_EQ(r["reason"], "new");
  EXPECT_EQ(r["attempts"], 0);
  EXPECT_EQ(r["drift"], "report");
  EXPECT_EQ(r["set_by"], "all");
  for (const char* key : {"since", "next_attempt", "last_verified", "pending", "job", "set_at"}) {
    EXPECT_TRUE(r.contains(key)) << key;
  }
  const Answer got = Ask("GET", kGoods);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.Json(), r);
  // The same again is no new version; another policy is.
  EXPECT_EQ(Put(kGoods, kBody).Json()["version"], 1);
  const Answer enforce = Put(kGoods, R"({"goods":[{"plu":1,"name":"Chleb","price":"4.20"}],"drift":"enforce"})");
  EXPECT_EQ(enforce.Json()["version"], 2);
  EXPECT_EQ(enforce.Json()["drift"], "enforce");
  // An exchange file, its policy and delete_missing in the query.
  const Answer file = Ask("PUT", "/api/v1/registers/till-1/barcodes/desired?drift=enforce&delete_missing=true", "all",
                          UploadFileOf(SyncKind::kBarcodes, json::parse(R"([{"plu":1,"barcodes":["5901234123457"]}])")),
                          {{"Content-Type", "text/plain"}});
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.Json()["kind"], "barcodes");
  EXPECT_EQ(file.Json()["drift"], "enforce");
  const auto held = desired_->Find("till-1", "barcodes");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body["delete_missing"], true);
}

TEST_F(DesiredRoutesTest, EveryRefusalHasItsStatus) {
  struct Case {
    const char* method;
    std::string target;
    const char* token;
    std::string body;
    int status;
    const char* code;
  };
  const std::string goods = kGoods;
  const std::vector<Case> cases = {
      {"GET", goods, "all", "", 404, "no_desired_state"},
      {"DELETE", goods, "all", "", 404, "no_desired_state"},
      {"POST", goods + "/retry", "all", "", 404, "no_desired_state"},
      {"GET", "/api/v1/registers/till-9/goods/desired", "all", "", 404, "unknown_register"},
      {"PUT", "/api/v1/registers/till-9/goods/desired", "all", kBody, 404, "unknown_register"},
      {"GET", "/api/v1/registers/till-9/goods/desired", "reader", "", 403, "forbidden"},
      {"GET", "/api/v1/registers/till-2/goods/desired", "reader", "", 403, "forbidden"},
      {"PUT", goods, "reader", kBody, 403, "forbidden"},  // reads, may not write
      {"PUT", goods, "writer", kBody, 403, "forbidden"},  // writes, may not read
      {"DELETE", goods, "reader", "", 403, "forbidden"},
      {"POST", goods + "/retry", "pair", "", 403, "forbidden"},
      {"PUT", goods, "all", R"({"goods":[]},"drift":"always"})", 400, "bad_json"},
      {"PUT", goods, "all", R"({"goods":[],"drift":"always"})", 400, "bad_request"},
      {"PUT", goods, "all", R"({"goods":[],"drift":1})", 400, "bad_request"},
      {"PUT", goods, "all", R"({"goods":[],"mode":"apply"})", 400, "bad_request"},
      {"PUT", goods, "all", R"({"items":[]})", 400, "bad_request"},
      {"PUT", goods, "all", R"({"goods":[{"plu":1},{"plu":1}]})", 422, "duplicate_items"},
      {"GET", goods + "?wait=x", "all", "", 400, "bad_request"},
      {"PUT", "/api/v1/groups/shop-99/goods/desired", "all", kBody, 404, "unknown_group"},
      {"PUT", "/api/v1/groups/pair/goods/desired", "reader", kBody, 403, "forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.token + " " + c.body);
    const Answer a = Ask(c.method, c.target, c.token, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.Code(), c.code);
  }
  EXPECT_TRUE(desired_->All().empty());  // no refused request set anything
}

TEST_F(DesiredRoutesTest, DiscardAndRetry) {
  ASSERT_EQ(Put(kGoods, kBody).status, 200);
  const Answer retried = Ask("POST", std::string(kGoods) + "/retry");
  ASSERT_EQ(retried.status, 200) << retried.body;
  EXPECT_EQ(retried.Json()["state"], "pending");
  EXPECT_TRUE(retried.Json()["next_attempt"].is_null());
  const Answer gone = Ask("DELETE", kGoods);
  EXPECT_EQ(gone.status, 204);
  EXPECT_TRUE(gone.body.empty());
  EXPECT_EQ(Ask("GET", kGoods).status, 404);
}

TEST_F(DesiredRoutesTest, AGroupSetsEachOfItsRegisters) {
  const Answer a = Put("/api/v1/groups/shop-12/goods/desired", kBody);
  ASSERT_EQ(a.status, 200) << a.body;
  const json set = a.Json();
  std::vector<std::string> ids;
  for (const json& r : set["desired"]) ids.push_back(r["register"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"till-1", "till-2", "till-3"}));
  // The list shows a token only the registers it may read.
  const json listed = Ask("GET", "/api/v1/desired", "pair").Json();
  std::vector<std::string> read;
  for (const json& r : listed["desired"]) read.push_back(r["register"]);
  EXPECT_EQ(read, (std::vector<std::string>{"till-1", "till-2"}));
  EXPECT_EQ(Ask("GET", "/api/v1/desired", "all").Json()["desired"].size(), 3u);
  EXPECT_TRUE(Ask("GET", "/api/v1/desired", "writer").Json()["desired"].empty());
}

// A waiting GET answers once the version changes, not at the end of its
// wait (which would leave the first version in its answer).
TEST_F(DesiredRoutesTest, AWaitingGetAnswersOnAChange) {
  ASSERT_EQ(Put(kGoods, kBody).status, 200);
  auto waiting = std::async(std::launch::async, [this] { return Ask("GET", std::string(kGoods) + "?wait=60"); });
  // Set again until the waiter has answered: a change made before the
  // waiter listened would be missed by it, one made after is not.
  for (int price = 1; waiting.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++price) {
    ASSERT_LT(price, 1000);
    const std::string body = R"({"goods":[{"plu":1,"name":"Chleb","price":")" + std::to_string(price) + R"(.00"}]})";
    ASSERT_EQ(Put(kGoods, body).status, 200);
  }
  const Answer a = waiting.get();
  ASSERT_EQ(a.status, 200);
  EXPECT_GT(a.Json()["version"].get<int>(), 1);
}

}  // namespace
}  // namespace varkel::hub
