#include "api/AuditRoutes.h"

#include "api/RouteFixture.h"
#include "store/AuditTrail.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

class AuditRoutesTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    Serve([](HttpServer& s, Hub& hub, const Gate& gate, const Submitter&) { AddAuditRoutes(s, hub, gate); });
    // Interleaved in time: till-1 at seconds 1 and 3, till-2 at 2 and 4,
    // till-3 at 5.
    std::vector<AuditRow> rows;
    for (int second = 1; second <= 5; ++second) {
      AuditRow row;
      row.time = Job::Time(std::chrono::seconds(1767000000 + second));
      row.register_id = second == 5 ? "till-3" : second % 2 ? "till-1" : "till-2";
      row.plu = second;
      row.field = "name";
      row.new_value = "Towar";
      row.job = "job-" + std::to_string(second);
      rows.push_back(row);
    }
    hub_->Records().Write([&] { AppendAudit(hub_->Records(), rows); });
  }
  static std::vector<long long> Plus(const Answer& a) {
    std::vector<long long> plus;
    const json body = a.Json();
    for (const json& row : body["audit"]) plus.push_back(row["plu"]);
    return plus;
  }
};

TEST_F(AuditRoutesTest, ATokenSeesTheRowsOfTheRegistersItMayReadOldestFirst) {
  struct Case {
    const char* query;
    const char* token;
    int status;
    std::vector<long long> plus;
  };
  const std::vector<Case> cases = {
      {"", "all", 200, {1, 2, 3, 4, 5}},
      {"?register=till-2", "all", 200, {2, 4}},
      {"?limit=3", "all", 200, {1, 2, 3}},
      {"", "reader", 200, {1, 3}},
      {"?limit=1", "reader", 200, {1}},
      // Each register's oldest, merged: the oldest of them all.
      {"", "pair", 200, {1, 2, 3, 4}},
      {"?limit=3", "pair", 200, {1, 2, 3}},
      {"?register=till-3", "pair", 403, {}},
      {"?register=till-1", "reader", 200, {1, 3}},
      {"", "writer", 200, {}},
      {"?register=till-2", "reader", 403, {}},
      {"?since=yesterday", "all", 400, {}},
      {"?limit=0", "all", 400, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " as " + c.token);
    const Answer a = Ask("GET", std::string("/api/v1/audit") + c.query, c.token);
    ASSERT_EQ(a.status, c.status) << a.body;
    if (c.status == 200) {
      EXPECT_EQ(Plus(a), c.plus);
    }
  }
  const json row = Ask("GET", "/api/v1/audit?limit=1").Json()["audit"][0];
  EXPECT_EQ(row["register"], "till-1");
  EXPECT_EQ(row["job"], "job-1");
  EXPECT_EQ(row["new"], "Towar");
}

}  // namespace
}  // namespace varkel::hub
