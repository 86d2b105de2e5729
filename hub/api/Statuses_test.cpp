#include "api/Statuses.h"

#include <gtest/gtest.h>

#include "api/Requests.h"
#include "base/HubError.h"
#include "model/Job.h"
#include "ops/Health.h"
#include "security/Security.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// The rooms below the edge name a refusal's kind; the edge answers each
// with the status the hub has always given it.
TEST(StatusesTest, ARefusalsKindChoosesItsStatus) {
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

TEST(StatusesTest, ARefusalWithAStatusKeepsItAndBothAnswerAlike) {
  const json where = {{"field", "plu"}, {"item", 2}};
  EXPECT_EQ(RefusalStatus(HubError(409, "queue_full", "no")), 409);
  EXPECT_EQ(Refused("queue_full", "full", where).Body().dump(),
            HubError(429, "queue_full", "full", where).Body().dump());
  EXPECT_EQ(Refused("stopping", "going").Body().dump(), R"({"error":{"code":"stopping","message":"going"}})");
}

Caller Call(const char* path, const char* host, const char* origin = "", const char* fetch_site = "") {
  return Caller{path, host, origin, "", "GET", fetch_site, true};
}

// Each refusal the Gate names, as the Gate itself makes it, is answered as
// the Gate once answered it: a kind the table did not know would be a 500.
TEST(StatusesTest, TheGatesRefusalsKeepTheirStatuses) {
  const Gate open("", {"https://shop.example"});
  const Gate locked("0123456789abcdef", {});
  const struct {
    const char* what;
    std::optional<Refusal> refusal;
    const char* kind;
    int status;
  } cases[] = {
      {"no token", locked.Check(Call("/api/v1/registers", "shop.lan:8080")), "unauthorized", 401},
      {"not a loopback name", open.Check(Call("/api/v1/registers", "evil.example")), "host_not_allowed", 403},
      {"another origin", open.Check(Call("/api/v1/registers", "127.0.0.1:8080", "https://evil.example")),
       "origin_not_allowed", 403},
      {"another site's page", open.Check(Call("/api/v1/registers", "127.0.0.1:8080", "", "cross-site")),
       "cross_site_not_allowed", 403},
      {"no right", locked.Forbidden("Bearer nobody-0123456", "till-1", Operation::kGoods), "forbidden", 403},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.refusal) << c.what;
    EXPECT_EQ(c.refusal->code, c.kind) << c.what;
    EXPECT_EQ(RefusalStatus(c.refusal->code), c.status) << c.what;
  }
}

// A failed job is answered with the status of its kind of failure, and its
// resource carries that status beside the kind, as it always has: from the
// job as the model renders it, which names the kind alone.
TEST(StatusesTest, AFailedJobIsAnsweredWithItsKindsStatus) {
  const struct {
    FailureKind kind;
    const char* name;
    int status;
  } cases[] = {
      {FailureKind::kBadRequest, "bad_request", 400},
      {FailureKind::kRefused, "register_refused", 422},
      {FailureKind::kNoAnswer, "register_no_answer", 504},
      {FailureKind::kUnreachable, "register_unreachable", 502},
      {FailureKind::kSettings, "settings", 500},
      {FailureKind::kToolFailed, "tool_failed", 500},
      {FailureKind::kCancelled, "cancelled", 503},
      {FailureKind::kInterrupted, "interrupted", 500},
      {FailureKind::kVerifyMismatch, "verify_mismatch", 409},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureStatus(c.kind), c.status) << c.name;
    Job job;
    job.id = "j-1";
    job.Fail(c.kind, "why");
    json resource = job.ToJson(0);
    EXPECT_FALSE(resource["failure"].contains("status")) << "the model names no status";
    EXPECT_EQ(StatusOf(resource), c.status) << c.name;
    EXPECT_EQ(WithFailureStatus(resource)["failure"].dump(),
              std::string(R"({"kind":")") + c.name + R"(","message":"why","status":)" + std::to_string(c.status) + "}");
    EXPECT_EQ(StatusOf(resource), c.status) << c.name;
  }
}

// A job that has not failed is answered as it is; a kind of failure the hub
// never names is answered as the tool's failure.
TEST(StatusesTest, OnlyAFailureGetsAStatus) {
  Job queued;
  queued.id = "j-2";
  json resource = queued.ToJson(1);
  const json before = resource;
  EXPECT_EQ(WithFailureStatus(resource), before);
  EXPECT_EQ(StatusOf(resource), 202);
  EXPECT_EQ(FailureStatus(json{{"kind", "a_kind_of_no_room"}, {"message", "?"}}), 500);
  EXPECT_EQ(FailureStatus(json{{"message", "?"}}), 500);
}

TEST(StatusesTest, TheHealthIsAnsweredByWhetherTheHubIsUp) {
  EXPECT_EQ(HealthStatus(HealthOf("", json::array())), 200);
  EXPECT_EQ(HealthStatus(HealthOf("not writable", json::array())), 503);
}

}  // namespace
}  // namespace varkel::hub
