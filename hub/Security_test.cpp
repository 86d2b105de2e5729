#include "Security.h"

#include <gtest/gtest.h>

namespace varkel::hub {
namespace {

TEST(Security, WithoutATokenOnlyLoopbackNamesAreServed) {
  const Gate gate("", {});
  EXPECT_FALSE(gate.Check({"/api/v1/registers", "127.0.0.1:8080", "", ""}));
  EXPECT_FALSE(gate.Check({"/api/v1/registers", "localhost:8080", "", ""}));
  EXPECT_FALSE(gate.Check({"/api/v1/registers", "[::1]:8080", "", ""}));
  const auto rebound = gate.Check({"/api/v1/registers", "evil.example:8080", "", ""});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
}

TEST(Security, OriginsMustBeTheHubsOwnOrNamed) {
  const Gate gate("", {"https://shop.example"});
  EXPECT_FALSE(gate.Check({"/api/v1/registers", "127.0.0.1:8080", "http://127.0.0.1:8080", ""}));
  EXPECT_FALSE(gate.Check({"/api/v1/registers", "127.0.0.1:8080", "https://shop.example", ""}));
  EXPECT_TRUE(gate.CrossOriginAllowed("https://shop.example"));
  const auto other = gate.Check({"/api/v1/registers", "127.0.0.1:8080", "https://evil.example", ""});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->code, "origin_not_allowed");
}

TEST(Security, WithATokenEveryApiRequestCarriesIt) {
  const Gate gate("0123456789abcdef", {});
  EXPECT_FALSE(gate.Check({"/api/v1/registers", "shop.lan:8080", "", "Bearer 0123456789abcdef"}));
  for (const char* auth :
       {"", "Bearer 0123456789abcdeF", "Bearer 0123456789abcdef0", "Basic 0123456789abcdef", "Bearer "}) {
    const auto refusal = gate.Check({"/api/v1/registers", "shop.lan:8080", "", auth});
    ASSERT_TRUE(refusal) << auth;
    EXPECT_EQ(refusal->status, 401);
  }
  // The page itself holds no data; it asks for the token.
  EXPECT_FALSE(gate.Check({"/", "shop.lan:8080", "", ""}));
}

TEST(Security, HostNames) {
  EXPECT_EQ(HostName("127.0.0.1:8080"), "127.0.0.1");
  EXPECT_EQ(HostName("[::1]:80"), "::1");
  EXPECT_EQ(HostName("localhost"), "localhost");
}

}  // namespace
}  // namespace varkel::hub
