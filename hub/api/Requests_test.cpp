#include "api/Requests.h"

#include <gtest/gtest.h>

#include "base/HubError.h"

namespace varkel::hub {
namespace {

HttpRequest Post(const std::string& path, const std::string& type, const std::string& body,
                 const std::string& key = "order-17") {
  HttpRequest req;
  req.method = "POST";
  req.path = path;
  req.headers = {{"Content-Type", type}, {"Idempotency-Key", key}};
  req.body = body;
  return req;
}

constexpr char kGoods[] = R"({"goods": [{"plu": 1, "name": "Chleb"}]})";
constexpr char kTill1[] = "/api/v1/registers/till-1/goods";

// One key names one request: whatever of it differs (the register's path,
// the media type, the body...) makes it another, but for how long its
// caller waits.
TEST(RequestsTest, AKeysRequestIsItsMethodPathQueryMediaTypeAndBody) {
  const HttpRequest first = Post(kTill1, "application/json", kGoods);
  HttpRequest waits = first;
  waits.query = {{"wait", "30"}};
  HttpRequest asked = first;
  asked.query = {{"mode", "apply"}};
  HttpRequest deleted = first;
  deleted.method = "DELETE";
  const struct {
    const char* what;
    HttpRequest req;
    bool same;
  } cases[] = {
      {"the same", Post(kTill1, "application/json", kGoods), true},
      {"with a wait", waits, true},
      {"to another register", Post("/api/v1/registers/till-2/goods", "application/json", kGoods), false},
      {"as an exchange file", Post(kTill1, "text/plain", kGoods), false},
      {"as bytes", Post(kTill1, "application/octet-stream", kGoods), false},
      {"with another body", Post(kTill1, "application/json", R"({"goods": []})"), false},
      {"with another query", asked, false},
      {"with another method", deleted, false},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestOf(c.req) == RequestOf(first), c.same) << c.what;
}

// A key is its caller's: the same key and request from two tokens are two
// keys, from one token one.
TEST(RequestsTest, AStoredKeyIsItsCallersOwn) {
  const HttpRequest req = Post(kTill1, "application/json", kGoods);
  const auto erp = StoredKeyOf(req, "erp");
  const auto writer = StoredKeyOf(req, "writer");
  ASSERT_TRUE(erp && writer);
  EXPECT_NE(erp->key, writer->key);
  EXPECT_EQ(erp->key, StoredKeyOf(req, "erp")->key);
  EXPECT_EQ(erp->request, RequestOf(req));
  EXPECT_EQ(StoredKeyOf(req, "")->key, "order-17");
  HttpRequest none = req;
  none.headers = {{"Content-Type", "application/json"}};
  EXPECT_FALSE(StoredKeyOf(none, "erp"));
  EXPECT_THROW(StoredKeyOf(Post(kTill1, "application/json", kGoods, "two words"), "erp"), HubError);
}

}  // namespace
}  // namespace varkel::hub
