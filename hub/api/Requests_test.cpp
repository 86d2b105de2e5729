#include "api/Requests.h"

#include <gtest/gtest.h>

#include "base/HubError.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// The rooms below the edge name a refusal's kind; the edge answers each
// with the status the hub has always given it.
TEST(RequestsTest, ARefusalsKindChoosesItsStatus) {
  const struct {
    const char* kind;
    int status;
  } cases[] = {
      {"bad_json", 400},
      {"bad_request", 400},
      {"unknown_register", 404},
      {"unfaithful_field", 422},
      {"idempotency_key_reused", 422},
      {"duplicate_items", 422},
      {"queue_full", 429},
      {"stopping", 503},
      {"journal_unavailable", 503},
      {"unreadable_output", 502},
      {"a_kind_of_no_room", 500},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalStatus(Refused(c.kind, "no")), c.status) << c.kind;
}

TEST(RequestsTest, ARefusalWithAStatusKeepsItAndBothAnswerAlike) {
  const json where = {{"field", "plu"}, {"item", 2}};
  EXPECT_EQ(RefusalStatus(HubError(409, "queue_full", "no")), 409);
  EXPECT_EQ(Refused("queue_full", "full", where).Body().dump(),
            HubError(429, "queue_full", "full", where).Body().dump());
  EXPECT_EQ(Refused("stopping", "going").Body().dump(), R"({"error":{"code":"stopping","message":"going"}})");
}

}  // namespace
}  // namespace varkel::hub
