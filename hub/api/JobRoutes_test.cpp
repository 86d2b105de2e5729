#include "api/JobRoutes.h"

#include "api/RouteFixture.h"
#include "model/Commands.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// A command whose register, read again, holds something else.
ProcedureOutcome Mismatch(JobContext&) {
  ProcedureOutcome outcome;
  outcome.failure = FailureKind::kVerifyMismatch;
  outcome.message = "the register holds something else";
  return outcome;
}

class JobRoutesTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    Serve([](HttpServer& s, Hub& hub, const Gate& gate, const Submitter& submitter) {
      AddJobRoutes(s, hub, gate, submitter);
    });
  }
  // A finished price list read-out of the register, in `caller`'s name.
  std::string ReadOut(const std::string& register_id, const std::string& caller = "all") {
    ToolRequest request;
    request.arguments = {"3", kExchangeFile};
    request.read_output = true;
    const std::string id =
        hub_->Submit(register_id, kPriceList, request, 0, std::nullopt, Hub::Origin{caller, ""}).job["id"];
    Finished(id);
    return id;
  }
  static std::vector<std::string> Ids(const Answer& a) {
    std::vector<std::string> ids;
    const json body = a.Json();
    for (const json& job : body["jobs"]) ids.push_back(job["id"]);
    return ids;
  }
};

TEST_F(JobRoutesTest, AJobIsShownToTheTokensThatMayReadItsRegisterOrMadeIt) {
  const std::string one = ReadOut("till-1");
  const std::string two = ReadOut("till-2");
  const std::string own = ReadOut("till-1", "writer");
  struct Case {
    std::string id;
    const char* token;
    int status;
    const char* code;
  };
  const std::vector<Case> cases = {
      {one, "all", 200, ""},
      {two, "all", 200, ""},
      {one, "reader", 200, ""},
      // Beyond the token's rights: as a job that is not there.
      {two, "reader", 404, "unknown_job"},
      {one, "writer", 404, "unknown_job"},
      {own, "writer", 200, ""},
      {"job-9", "all", 404, "unknown_job"},
      {"job-9", "writer", 404, "unknown_job"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " as " + c.token);
    const Answer a = Ask("GET", "/api/v1/jobs/" + c.id, c.token);
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.Code(), c.code);
    if (c.status == 200) {
      EXPECT_EQ(a.Json()["id"], c.id);
      EXPECT_EQ(a.Header("Location"), "/api/v1/jobs/" + c.id);
    }
    const Answer file = Ask("GET", "/api/v1/jobs/" + c.id + "/exchange-file", c.token);
    EXPECT_EQ(file.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(file.body, kStandInReadOut);
      EXPECT_EQ(file.Header("Content-Type"), "application/octet-stream");
    } else {
      // The same bytes as for an id no job has, but for the id itself.
      const std::string ghost(c.id.size(), 'z');
      std::string none = Ask("GET", "/api/v1/jobs/" + ghost, c.token).body;
      none.replace(none.find(ghost), ghost.size(), c.id);
      EXPECT_EQ(a.body, none);
      EXPECT_EQ(file.body, Ask("GET", "/api/v1/jobs/" + ghost + "/exchange-file", c.token).body);
      EXPECT_EQ(file.Code(), "no_exchange_file");
    }
  }
}

TEST_F(JobRoutesTest, AJobWithoutAReadOutHasNoExchangeFile) {
  ToolRequest request;
  request.arguments = {"15"};
  const std::string id = hub_->Submit("till-1", kBarcodesDeleteAll, request)["id"];
  const Answer waited = Ask("GET", "/api/v1/jobs/" + id + "?wait=120");
  ASSERT_EQ(waited.status, 200);
  EXPECT_EQ(waited.Json()["state"], "succeeded");
  const Answer file = Ask("GET", "/api/v1/jobs/" + id + "/exchange-file");
  EXPECT_EQ(file.status, 404);
  EXPECT_EQ(file.Code(), "no_exchange_file");
  EXPECT_EQ(Ask("GET", "/api/v1/jobs/" + id + "?wait=121").Code(), "bad_request");
}

TEST_F(JobRoutesTest, TheListHoldsTheJobsATokenMayReadNewestFirst) {
  const std::string first = ReadOut("till-1");
  const std::string second = ReadOut("till-2");
  const std::string third = ReadOut("till-1");
  const std::string fourth = ReadOut("till-3");
  struct Case {
    const char* query;
    const char* token;
    int status;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"", "all", 200, {fourth, third, second, first}},
      {"?limit=2", "all", 200, {fourth, third}},
      {"", "reader", 200, {third, first}},
      // Each register's newest, merged: the newest of them all.
      {"", "pair", 200, {third, second, first}},
      {"?limit=2", "pair", 200, {third, second}},
      {"?limit=1", "reader", 200, {third}},
      {"", "writer", 200, {}},
      {"?register=till-2", "all", 200, {second}},
      {"?register=till-2", "reader", 403, {}},
      {"?limit=0", "all", 400, {}},
      {"?limit=501", "all", 400, {}},
      {"?limit=ten", "all", 400, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " as " + c.token);
    const Answer a = Ask("GET", std::string("/api/v1/jobs") + c.query, c.token);
    ASSERT_EQ(a.status, c.status) << a.body;
    if (c.status == 200) {
      EXPECT_EQ(Ids(a), c.ids);
    }
  }
}

// The model names a failure's kind alone: the edge adds its status to the
// job wherever it answers with it, alone or in any of the lists.
TEST_F(JobRoutesTest, AFailedJobCarriesItsStatusInEveryAnswer) {
  const Command mismatch{0, "mismatch", "", nullptr, &Mismatch};
  const std::string id =
      hub_->Submit("till-1", mismatch, ToolRequest{}, 0, std::nullopt, Hub::Origin{"all", ""}).job["id"];
  Finished(id);
  const json failure = {{"kind", "verify_mismatch"}, {"message", "the register holds something else"}, {"status", 409}};
  const struct {
    std::string target;
    const char* token;
  } cases[] = {
      {"/api/v1/jobs/" + id, "all"}, {"/api/v1/jobs/" + id + "?wait=5", "all"},
      {"/api/v1/jobs", "all"},       {"/api/v1/jobs?register=till-1", "reader"},
      {"/api/v1/jobs", "pair"},  // each register's list, merged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " as " + c.token);
    const Answer a = Ask("GET", c.target, c.token);
    ASSERT_EQ(a.status, 200) << a.body;
    const json body = a.Json();
    const json& job = body.contains("jobs") ? body["jobs"][0] : body;
    EXPECT_EQ(job["id"], id);
    EXPECT_EQ(job["failure"], failure);
  }
}

}  // namespace
}  // namespace varkel::hub
