// Who may call the hub, and what a request can reach.
#include <asio.hpp>
#include <httplib.h>

#include <filesystem>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

constexpr char kToken[] = "s3cret-token-0123456789";

class HubSecurityTest : public HubTest {};

TEST_F(HubSecurityTest, WithoutATokenTheHubListensOnLoopbackOnly) {
  std::string said;
  EXPECT_EQ(RunHubExpectingExit({{"listen", "0.0.0.0:0"}}, dir_.Path("open"), said), 1);
  EXPECT_NE(said.find("loopback"), std::string::npos) << said;
}

TEST_F(HubSecurityTest, WithATokenEveryApiRequestCarriesIt) {
  StartHub(json::array({Register("shop")}), {{"token", kToken}, {"listen", "0.0.0.0:0"}});
  EXPECT_EQ(Client().Get("/api/v1/registers").status, 200);
  HubClient stranger(hub_->Port());
  for (const char* target : {"/api/v1/registers", "/api/v1/registers/shop/goods", "/api/v1/openapi.json"}) {
    const Answer a = stranger.Get(target);
    EXPECT_EQ(a.status, 401) << target;
    EXPECT_EQ(a.header("WWW-Authenticate"), "Bearer");
  }
  HubClient wrong(hub_->Port(), std::string(kToken) + "x");
  EXPECT_EQ(wrong.Post("/api/v1/registers/shop/goods", R"({"goods": []})").status, 401);
  // The page holds no data and asks for the token itself.
  httplib::Client page("127.0.0.1", hub_->Port());
  EXPECT_EQ(page.Get("/")->status, 200);
}

TEST_F(HubSecurityTest, OnlyLoopbackNamesAndNamedOriginsAreServed) {
  StartHub(json::array({Register("shop")}), {{"allowed_origins", {"https://shop.example"}}});
  // A page that rebinds its own name to 127.0.0.1 gets nothing.
  EXPECT_EQ(Client().Get("/api/v1/registers", {{"Host", "evil.example"}}).status, 403);
  const Answer foreign = Client().Post("/api/v1/registers/shop/goods", R"({"goods": [{"plu": 1, "name": "A"}]})",
                                       "application/json", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body["error"]["code"], "origin_not_allowed");
  EXPECT_EQ(foreign.header("Access-Control-Allow-Origin"), "");

  const Answer named = Client().Get("/api/v1/registers", {{"Origin", "https://shop.example"}});
  EXPECT_EQ(named.status, 200);
  EXPECT_EQ(named.header("Access-Control-Allow-Origin"), "https://shop.example");
  const Answer preflight = Client().Options(
      "/api/v1/registers/shop/goods", {{"Origin", "https://shop.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_NE(preflight.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
  EXPECT_EQ(Client().Options("/api/v1/registers", {{"Origin", "https://evil.example"}}).status, 403);
  // The hub's own page is same-origin.
  EXPECT_EQ(Client().Get("/api/v1/registers", {{"Origin", "http://127.0.0.1:" + std::to_string(hub_->Port())}}).status,
            200);
}

TEST_F(HubSecurityTest, BodiesAreBounded) {
  StartHub(json::array({Register("shop")}), {{"max_body_bytes", 4096}});
  const Answer a = Client().Post("/api/v1/registers/shop/goods", std::string(5000, 'x'), "text/plain");
  EXPECT_EQ(a.status, 413);
  EXPECT_EQ(a.body["error"]["code"], "body_too_large");
}

// Path and query input reaches neither a file name nor a command line
// unchecked: ids are looked up, numbers checked, everything else refused.
TEST_F(HubSecurityTest, PathAndQueryInputIsChecked) {
  StartHub(json::array({Register("shop")}));
  struct Case {
    const char* target;
    int status;
  };
  const Case cases[] = {
      {"/api/v1/registers/..%2F..%2Fetc/goods", 404},
      {"/api/v1/registers/shop%00/goods", 404},
      {"/api/v1/registers/shop/goods?wait=abc", 400},
      {"/api/v1/registers/shop/goods?wait=1000", 400},
      {"/api/v1/jobs/..%2Fpasswd", 404},
      // Decoded before anything looks at them; an escape that is no escape is refused.
      {"/api/v1/registers/sh%6Fp", 200},
      {"/api/v1/jobs/nope?w%61it=%31%32%31", 400},
      {"/api/v1/jobs/nope?wait=%30", 404},
      {"/api/v1/registers/shop/goods?wait=%3", 400},
  };
  for (const Case& c : cases) EXPECT_EQ(Client().Get(c.target).status, c.status) << c.target;
  for (const char* target :
       {"/api/v1/registers/shop/goods/0/barcodes", "/api/v1/registers/shop/goods/65536/barcodes"}) {
    const Answer a = Client().Delete(target);
    EXPECT_EQ(a.status, 400) << target;
    EXPECT_EQ(a.body["error"]["field"], "plu");
  }
  EXPECT_EQ(Client().Delete("/api/v1/registers/shop/goods/1;ls/barcodes").status, 404);
  EXPECT_TRUE(std::filesystem::is_empty(hub_->WorkDir()));
}

// Callers that connect and send nothing, or half a request, hold up neither
// other callers nor the hub's stop.
TEST_F(HubSecurityTest, SilentCallersHoldNothingUp) {
  StartHub(json::array({Register("shop")}));
  asio::io_context io;
  const asio::ip::tcp::endpoint hub(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(hub_->Port()));
  asio::ip::tcp::socket silent(io);
  asio::ip::tcp::socket half(io);
  silent.connect(hub);
  half.connect(hub);
  asio::write(half, asio::buffer(std::string("GET /api/v1/registers HTTP/1.1\r\nHo")));
  EXPECT_EQ(Client().Get("/api/v1/registers").status, 200);
  EXPECT_EQ(hub_->Stop(), 0);
}

}  // namespace
}  // namespace varkel::testkit
