#include "api/RegisterRoutes.h"

#include "api/RouteFixture.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

class RegisterRoutesTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    Serve([](HttpServer& s, Hub& hub, const Gate& gate, const Submitter& submitter) {
      AddRegisterRoutes(s, hub, gate, submitter);
    });
  }
  static constexpr const char* kGoods = R"({"goods":[{"plu":1,"name":"Towar"}]})";
  static std::vector<std::pair<std::string, std::string>> AsJson() { return {{"Content-Type", "application/json"}}; }
};

TEST_F(RegisterRoutesTest, ATokenSeesTheRegistersItMayRead) {
  struct Case {
    const char* token;
    std::vector<std::string> ids;
  };
  for (const Case& c : {Case{"all", {"till-1", "till-2", "till-3"}}, Case{"reader", {"till-1"}},
                        Case{"pair", {"till-1", "till-2"}}, Case{"writer", {}}}) {
    SCOPED_TRACE(c.token);
    const Answer a = Ask("GET", "/api/v1/registers", c.token);
    ASSERT_EQ(a.status, 200);
    std::vector<std::string> ids;
    const json body = a.Json();
    for (const json& r : body["registers"]) ids.push_back(r["id"]);
    EXPECT_EQ(ids, c.ids);
  }
  const Answer one = Ask("GET", "/api/v1/registers/till-2");
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(one.Json()["id"], "till-2");
}

// Each refusal a route's head or handler makes, with its status and code. The
// token's right is asked before the register is looked for.
TEST_F(RegisterRoutesTest, EveryRefusalHasItsStatus) {
  struct Case {
    const char* method;
    const char* target;
    const char* token;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/v1/registers/till-9", "all", "", {}, 404, "unknown_register"},
      {"GET", "/api/v1/registers/till-9/goods", "all", "", {}, 404, "unknown_register"},
      {"GET", "/api/v1/registers/till-9", "reader", "", {}, 403, "forbidden"},
      {"GET", "/api/v1/registers/till-2", "reader", "", {}, 403, "forbidden"},
      {"GET", "/api/v1/registers/till-1/sales", "writer", "", {}, 403, "forbidden"},
      {"GET", "/api/v1/registers/till-1/goods", "", "", {}, 403, "forbidden"},
      {"POST", "/api/v1/registers/till-1/goods", "reader", kGoods, AsJson(), 403, "forbidden"},
      {"POST", "/api/v1/registers/till-1/packaging", "writer", "{}", AsJson(), 403, "forbidden"},
      {"DELETE", "/api/v1/registers/till-1/barcodes", "writer", "", {}, 403, "forbidden"},
      {"GET", "/api/v1/registers/till-1/goods?wait=121", "all", "", {}, 400, "bad_request"},
      {"GET", "/api/v1/registers/till-1/barcodes?wait=soon", "all", "", {}, 400, "bad_request"},
      {"GET", "/api/v1/registers/till-1?wait=-1", "all", "", {}, 400, "bad_request"},
      {"GET", "/api/v1/registers/till-1/goods", "all", "", {{"Idempotency-Key", "a b"}}, 400, "bad_idempotency_key"},
      {"POST",
       "/api/v1/registers/till-1/goods",
       "all",
       kGoods,
       {{"Content-Type", "text/html"}},
       415,
       "unsupported_media_type"},
      {"POST", "/api/v1/registers/till-1/barcodes", "all", "[]", {}, 415, "unsupported_media_type"},
      {"POST", "/api/v1/registers/till-1/goods", "all", "{}", AsJson(), 400, "bad_request"},
      {"POST", "/api/v1/registers/till-1/goods", "all", R"({"goods":[],"more":1})", AsJson(), 400, "bad_request"},
      {"POST", "/api/v1/registers/till-1/goods", "all", "{", AsJson(), 400, "bad_json"},
      {"DELETE", "/api/v1/registers/till-1/goods/0/barcodes", "all", "", {}, 400, "bad_request"},
      {"DELETE", "/api/v1/registers/till-1/goods/65536/barcodes", "all", "", {}, 400, "bad_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " as " + c.token);
    const Answer a = Ask(c.method, c.target, c.token, c.body, c.headers);
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.Code(), c.code);
  }
  EXPECT_TRUE(hub_->RecentJobs(10, "").empty());
}

TEST_F(RegisterRoutesTest, ACommandIsQueuedAsAJobAndAWaitAnswersWithItsEnd) {
  const Answer queued = Ask("GET", "/api/v1/registers/till-1/goods");
  ASSERT_EQ(queued.status, 202) << queued.body;
  const json job = queued.Json();
  EXPECT_EQ(job["register"], "till-1");
  EXPECT_EQ(queued.Header("Location"), "/api/v1/jobs/" + job["id"].get<std::string>());
  EXPECT_EQ(Finished(job["id"])["state"], "succeeded");

  const Answer waited = Ask("GET", "/api/v1/registers/till-2/barcodes?wait=120");
  ASSERT_EQ(waited.status, 200) << waited.body;
  EXPECT_EQ(waited.Json()["state"], "succeeded");
  EXPECT_EQ(waited.Json()["register"], "till-2");

  // The writer may upload what it may write, and follows its own job.
  const Answer upload = Ask("POST", "/api/v1/registers/till-1/goods?wait=120", "writer", kGoods, AsJson());
  ASSERT_EQ(upload.status, 200) << upload.body;
  EXPECT_EQ(upload.Json()["caller"], "writer");
}

TEST_F(RegisterRoutesTest, ARepeatedKeyAnswersWithTheJobItMade) {
  const std::vector<std::pair<std::string, std::string>> key = {{"Idempotency-Key", "upload-1"},
                                                                {"Content-Type", "application/json"}};
  const Answer first = Ask("POST", "/api/v1/registers/till-1/goods", "all", kGoods, key);
  ASSERT_EQ(first.status, 202) << first.body;
  const Answer again = Ask("POST", "/api/v1/registers/till-1/goods", "all", kGoods, key);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.Json()["id"], first.Json()["id"]);
  const Answer other =
      Ask("POST", "/api/v1/registers/till-1/goods", "all", R"({"goods":[{"plu":2,"name":"Inny"}]})", key);
  EXPECT_EQ(other.status, 422);
  EXPECT_EQ(other.Code(), "idempotency_key_reused");
  EXPECT_EQ(hub_->RecentJobs(10, "").size(), 1U);
}

}  // namespace
}  // namespace varkel::hub
