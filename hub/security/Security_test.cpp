#include "security/Security.h"

#include <gtest/gtest.h>

namespace varkel::hub {
namespace {

Caller Call(std::string path, std::string host, std::string origin = "", std::string authorization = "",
            std::string method = "GET", std::string fetch_site = "") {
  return {std::move(path),          std::move(host),   std::move(origin),
          std::move(authorization), std::move(method), std::move(fetch_site)};
}

// A Host check that took a name for loopback because it starts like one, or
// missed one for its case, would let a rebinding page in or lock a caller out.
TEST(Security, WithoutATokenOnlyLoopbackNamesAreServed) {
  const Gate gate("", {});
  struct Case {
    const char* host;
    bool served;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true},
      {"127.0.0.1", true},
      {"127.1.2.3:8080", true},
      {"localhost:8080", true},
      {"localhost", true},
      {"LOCALHOST:8080", true},
      {"LocalHost", true},
      {"[::1]:8080", true},
      {"[::1]", true},
      {"localhost.evil.example", false},
      {"localhost.evil.example:8080", false},
      {"localhostx", false},
      {"xlocalhost", false},
      {"127.0.0.1.evil", false},
      {"127.0.0.1.evil:8080", false},
      {"127.0.0.1evil", false},
      {"evil.example:8080", false},
      {"evil.example", false},
      {"[::1].evil", false},
      {"[::1]:8080.evil", false},
      {"localhost:evil", false},
      {"127.0.0.1:80:80", false},
      {"[::2]:8080", false},
      {"10.0.0.1:8080", false},
      {"0.0.0.0:8080", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto refusal = gate.Check(Call("/api/v1/registers", c.host));
    EXPECT_EQ(!refusal, c.served) << c.host;
    if (refusal) {
      EXPECT_EQ(refusal->code, "host_not_allowed") << c.host;
    }
  }
}

TEST(Security, OriginsMustBeTheHubsOwnOrNamed) {
  const Gate gate("", {"https://shop.example"});
  EXPECT_FALSE(gate.Check(Call("/api/v1/registers", "127.0.0.1:8080", "http://127.0.0.1:8080")));
  EXPECT_FALSE(gate.Check(Call("/api/v1/registers", "127.0.0.1:8080", "https://shop.example")));
  EXPECT_TRUE(gate.CrossOriginAllowed("https://shop.example"));
  const auto other = gate.Check(Call("/api/v1/registers", "127.0.0.1:8080", "https://evil.example"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->code, "origin_not_allowed");
}

// An <img> or a link on another site's page carries no Origin; the browser
// still says where the request comes from.
TEST(Security, OtherSitesRequestsReachTheApiOnlyFromNamedOrigins) {
  const Gate gate("", {"https://shop.example"});
  struct Case {
    const char* path;
    const char* origin;
    const char* fetch_site;
    bool served;
  };
  const Case cases[] = {
      {"/api/v1/registers/x/sales", "", "cross-site", false},
      {"/api/v1/registers/x/sales", "", "same-site", false},
      {"/api/v1/registers/x/sales", "https://shop.example", "cross-site", true},
      {"/api/v1/registers/x/sales", "", "same-origin", true},
      {"/api/v1/registers/x/sales", "", "none", true},
      // A caller without a browser sends no Sec-Fetch-Site.
      {"/api/v1/registers/x/sales", "", "", true},
      // The page holds no data: a link to it from elsewhere still opens it.
      {"/", "", "cross-site", true},
  };
  for (const Case& c : cases) {
    const auto refusal = gate.Check(Call(c.path, "127.0.0.1:8080", c.origin, "", "GET", c.fetch_site));
    EXPECT_EQ(!refusal, c.served) << c.path << " " << c.origin << " " << c.fetch_site;
    if (refusal) {
      EXPECT_EQ(refusal->code, "cross_site_not_allowed");
    }
  }
}

TEST(Security, WithATokenEveryApiRequestCarriesIt) {
  const Gate gate("0123456789abcdef", {"https://shop.example"});
  EXPECT_FALSE(gate.Check(Call("/api/v1/registers", "shop.lan:8080", "", "Bearer 0123456789abcdef")));
  for (const char* auth :
       {"", "Bearer 0123456789abcdeF", "Bearer 0123456789abcdef0", "Basic 0123456789abcdef", "Bearer "}) {
    const auto refusal = gate.Check(Call("/api/v1/registers", "shop.lan:8080", "", auth));
    ASSERT_TRUE(refusal) << auth;
    EXPECT_EQ(refusal->code, "unauthorized");
  }
  // The page itself holds no data; it asks for the token.
  EXPECT_FALSE(gate.Check(Call("/", "shop.lan:8080")));
}

// A browser sends a preflight without the token: a named origin's is let
// through, anyone else's OPTIONS still needs it.
TEST(Security, ANamedOriginsPreflightNeedsNoToken) {
  const Gate gate("0123456789abcdef", {"https://shop.example"});
  const Caller preflight = Call("/api/v1/registers/x/goods", "shop.lan:8080", "https://shop.example", "", "OPTIONS");
  EXPECT_TRUE(gate.Preflight(preflight));
  EXPECT_FALSE(gate.Check(preflight));
  const Caller stranger = Call("/api/v1/registers/x/goods", "shop.lan:8080", "", "", "OPTIONS");
  EXPECT_FALSE(gate.Preflight(stranger));
  ASSERT_TRUE(gate.Check(stranger));
  EXPECT_EQ(gate.Check(stranger)->code, "unauthorized");
  const Caller named_get = Call("/api/v1/registers/x/goods", "shop.lan:8080", "https://shop.example");
  EXPECT_FALSE(gate.Preflight(named_get));
  ASSERT_TRUE(gate.Check(named_get));
  EXPECT_EQ(gate.Check(named_get)->code, "unauthorized");
}

// A local monitor asks whether the hub is up without the token; nobody else
// gets more than before, and the metrics are held to the API's rules.
TEST(Security, HealthIsOpenToLoopbackCallersOnlyAndMetricsNeedTheToken) {
  const Gate gate("0123456789abcdef", {});
  struct Case {
    const char* path;
    bool from_loopback;
    const char* authorization;
    const char* fetch_site;
    const char* refusal;  // "": served
  };
  const Case cases[] = {
      {"/api/v1/health", true, "", "", ""},
      {"/api/v1/health", false, "", "", "unauthorized"},
      {"/api/v1/health", false, "Bearer 0123456789abcdef", "", ""},
      {"/api/v1/health", true, "", "cross-site", "cross_site_not_allowed"},
      {"/api/v1/registers", true, "", "", "unauthorized"},
      {"/metrics", true, "", "", "unauthorized"},
      {"/metrics", false, "", "", "unauthorized"},
      {"/metrics", true, "Bearer 0123456789abcdef", "", ""},
      {"/metrics", true, "Bearer 0123456789abcdef", "cross-site", "cross_site_not_allowed"},
  };
  for (const Case& c : cases) {
    Caller caller = Call(c.path, "shop.lan:8080", "", c.authorization, "GET", c.fetch_site);
    caller.from_loopback = c.from_loopback;
    const auto refusal = gate.Check(caller);
    EXPECT_EQ(refusal ? refusal->code : "", c.refusal) << c.path << " " << c.from_loopback << " " << c.fetch_site;
  }
}

Settings ShopSettings() {
  Settings s;
  s.groups["shop-12"] = {"till-1", "till-2"};
  s.token = "single-token-0123456789";
  s.tokens = {
      {"erp", "erp-token-0123456789", {"shop-12/*"}, {Operation::kRead, Operation::kGoods}},
      {"scanner", "scanner-token-0123456", {"till-3", "office"}, {Operation::kBarcodes}},
      {"auditor", "auditor-token-012345", {"*"}, {Operation::kRead}},
  };
  return s;
}

// A right given by a group, an id or "*" covers exactly those registers and
// those operations; the single token keeps every right it had.
TEST(Security, ATokensRightsAreItsRegistersAndOperations) {
  const Gate gate(RightsOf(ShopSettings()), {});
  struct Case {
    const char* token;
    const char* register_id;
    Operation operation;
    bool allowed;
  };
  const Case cases[] = {
      {"erp-token-0123456789", "till-1", Operation::kGoods, true},
      {"erp-token-0123456789", "till-2", Operation::kRead, true},
      {"erp-token-0123456789", "till-3", Operation::kGoods, false},
      {"erp-token-0123456789", "till-1", Operation::kBarcodes, false},
      {"erp-token-0123456789", "till-1", Operation::kPackaging, false},
      {"erp-token-0123456789", "shop-12", Operation::kRead, false},
      {"scanner-token-0123456", "office", Operation::kBarcodes, true},
      {"scanner-token-0123456", "office", Operation::kRead, false},
      {"scanner-token-0123456", "till-1", Operation::kBarcodes, false},
      {"auditor-token-012345", "till-3", Operation::kRead, true},
      {"auditor-token-012345", "not-yet-known", Operation::kRead, true},
      {"auditor-token-012345", "till-3", Operation::kGoods, false},
      {"single-token-0123456789", "office", Operation::kPackaging, true},
      {"single-token-0123456789", "till-1", Operation::kGoods, true},
      {"no-such-token-0123456", "till-1", Operation::kRead, false},
      {"erp-token-012345678", "till-1", Operation::kRead, false},  // a prefix of a token is none
  };
  for (const Case& c : cases) {
    const std::string auth = std::string("Bearer ") + c.token;
    EXPECT_EQ(gate.Allows(auth, c.register_id, c.operation), c.allowed)
        << c.token << " " << c.register_id << " " << OperationName(c.operation);
    const auto refusal = gate.Forbidden(auth, c.register_id, c.operation);
    EXPECT_EQ(!refusal, c.allowed) << c.token << " " << c.register_id;
    if (refusal) {
      EXPECT_EQ(refusal->code, "forbidden");
      EXPECT_NE(refusal->message.find(c.register_id), std::string::npos) << refusal->message;
      EXPECT_NE(refusal->message.find(OperationName(c.operation)), std::string::npos) << refusal->message;
      EXPECT_EQ(refusal->message.find(c.token), std::string::npos) << refusal->message;
    }
  }
  EXPECT_TRUE(gate.EveryRegister("Bearer auditor-token-012345", Operation::kRead));
  EXPECT_FALSE(gate.EveryRegister("Bearer auditor-token-012345", Operation::kGoods));
  EXPECT_FALSE(gate.EveryRegister("Bearer erp-token-0123456789", Operation::kRead));
  EXPECT_TRUE(gate.EveryRegister("Bearer single-token-0123456789", Operation::kGoods));
}

// The name is what a job records of who asked.
TEST(Security, ARequestIsDoneInItsTokensName) {
  const Gate gate(RightsOf(ShopSettings()), {});
  EXPECT_EQ(gate.CallerName("Bearer erp-token-0123456789"), "erp");
  EXPECT_EQ(gate.CallerName("Bearer single-token-0123456789"), "token");
  EXPECT_EQ(gate.CallerName("Bearer auditor-token-012345"), "auditor");
  EXPECT_EQ(gate.CallerName("erp-token-0123456789"), "");
  EXPECT_EQ(gate.CallerName("Bearer "), "");
  // Any of the tokens gets a request past the gate; none is refused.
  EXPECT_FALSE(gate.Check(Call("/api/v1/registers", "shop.lan", "", "Bearer scanner-token-0123456")));
  EXPECT_FALSE(gate.Check(Call("/api/v1/registers", "shop.lan", "", "Bearer single-token-0123456789")));
  ASSERT_TRUE(gate.Check(Call("/api/v1/registers", "shop.lan", "", "Bearer scanner-token-012345")));
  // Without any token there is no name, and no right is withheld.
  const Gate open("", {});
  EXPECT_EQ(open.CallerName(""), "");
  EXPECT_TRUE(open.Allows("", "till-1", Operation::kGoods));
}

TEST(Security, SecretsAreEqualOnlyWhole) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"0123456789abcdef", "0123456789abcdef", true},
      {"0123456789abcdeF", "0123456789abcdef", false},
      {"0123456789abcde", "0123456789abcdef", false},
      {"0123456789abcdef0", "0123456789abcdef", false},
      {"", "", false},  // no secret is never a match
      {"abcabc", "abc", false},
      {"", "abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameSecret(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(Security, HostNames) {
  EXPECT_EQ(HostName("127.0.0.1:8080"), "127.0.0.1");
  EXPECT_EQ(HostName("[::1]:80"), "::1");
  EXPECT_EQ(HostName("localhost"), "localhost");
  EXPECT_EQ(HostName("[::1]x"), "[::1]x");
}

}  // namespace
}  // namespace varkel::hub
