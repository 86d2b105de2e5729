// Named tokens end to end: each request is done in its token's name and
// reaches only the registers and operations the token has a right to; and
// the audit trail, read through the hub.
#include <filesystem>

#include "store/AuditTrail.h"
#include "HubFixture.h"
#include "store/Journal.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

// Each token is spelled out again in StartShop's raw JSON, which cannot refer to these constants,
// so a change here must be made there too.
constexpr char kSingle[] = "single-token-0123456789";
constexpr char kErp[] = "erp-token-0123456789";
constexpr char kScanner[] = "scanner-token-0123456";
constexpr char kAuditor[] = "auditor-token-012345";

class HubTokensTest : public HubTest {
 protected:
  // till-1 and till-2 are the shop's; the erp may read and change its goods,
  // the scanner may only write till-3's barcodes, the auditor may read all.
  void StartShop() {
    // Port 0 lets the system pick a free port, which As then asks the hub for. Rights name
    // registers in three ways: by group, by id, and by a star for all. The single token stands
    // outside the list and shows up as the caller "token".
    StartHub(json::array({Register("till-1"), Register("till-2"), Register("till-3")}), json::parse(R"({
        "listen": "0.0.0.0:0",
        "token": "single-token-0123456789",
        "groups": {"shop-12": ["till-1", "till-2"]},
        "tokens": [
          {"name": "erp", "token": "erp-token-0123456789", "registers": ["shop-12/*"],
           "operations": ["read", "goods"]},
          {"name": "scanner", "token": "scanner-token-0123456", "registers": ["till-3"],
           "operations": ["barcodes"]},
          {"name": "auditor", "token": "auditor-token-012345", "registers": ["*"], "operations": ["read"]}]})"));
  }
  HubClient As(const char* token) { return HubClient(hub_->Port(), token); }
};

// Whatever is neither GET nor DELETE goes out as a POST; the body is dropped for those two.
Answer Send(HubClient& client, const std::string& method, const std::string& target, const std::string& body) {
  if (method == "GET") return client.Get(target);
  if (method == "DELETE") return client.Delete(target);
  return client.Post(target, body);
}

// Keeps the order of the list, so comparing the result checks the order as well as the members.
std::vector<std::string> Ids(const json& list, const char* key = "id") {
  std::vector<std::string> ids;
  for (const json& item : list) ids.push_back(item[key]);
  return ids;
}

TEST_F(HubTokensTest, ATokenIsServedWithinItsRightsAndRefusedBeyondThem) {
  StartShop();
  const std::string goods = R"({"goods": [{"plu": 1, "name": "Chleb", "price": "4.20", "vat": 1}]})";
  // What a refused upload would have written: an item nobody may add.
  const std::string intruder = R"({"goods": [{"plu": 2, "name": "Obcy", "price": "9.99", "vat": 1}]})";
  const std::string barcodes = R"({"barcodes": [{"plu": 1, "barcodes": ["5900000000017"]}]})";
  const std::string packaging = R"({"packaging": [{"number": 1, "name": "Butelka", "price": "0.50"}]})";
  struct Case {
    const char* token;
    const char* name;
    const char* method;
    std::string target;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {kSingle, "token", "POST", "/api/v1/registers/till-3/goods", goods, 202},
      {kErp, "erp", "POST", "/api/v1/registers/till-1/goods", goods, 202},
      {kErp, "erp", "GET", "/api/v1/registers/till-2/goods", "", 202},
      {kErp, "erp", "GET", "/api/v1/registers/till-2", "", 200},
      {kScanner, "scanner", "POST", "/api/v1/registers/till-3/barcodes", barcodes, 202},
      {kScanner, "scanner", "DELETE", "/api/v1/registers/till-3/goods/1/barcodes", "", 202},
      {kAuditor, "auditor", "GET", "/api/v1/registers/till-3/sales", "", 202},
      {kSingle, "token", "POST", "/api/v1/registers/till-3/packaging", packaging, 202},
      // A sync shows what the register holds: a preview needs the right to
      // read it, an apply that to write its data as well.
      {kErp, "erp", "POST", "/api/v1/registers/till-1/goods/sync?mode=apply", goods, 202},
      {kAuditor, "auditor", "POST", "/api/v1/registers/till-3/goods/sync?mode=preview", intruder, 202},
      {kAuditor, "auditor", "GET", "/api/v1/registers/till-1/goods/snapshots", "", 200},
      // Another register, or another operation on its own.
      {kErp, "erp", "POST", "/api/v1/registers/till-3/goods", intruder, 403},
      {kErp, "erp", "GET", "/api/v1/registers/till-3/sales", "", 403},
      {kErp, "erp", "GET", "/api/v1/registers/till-3", "", 403},
      {kErp, "erp", "POST", "/api/v1/registers/till-1/barcodes", barcodes, 403},
      {kErp, "erp", "DELETE", "/api/v1/registers/till-1/barcodes", "", 403},
      {kErp, "erp", "DELETE", "/api/v1/registers/till-1/goods/1/barcodes", "", 403},
      {kErp, "erp", "POST", "/api/v1/registers/till-1/packaging", packaging, 403},
      {kScanner, "scanner", "GET", "/api/v1/registers/till-3/barcodes", "", 403},
      {kScanner, "scanner", "POST", "/api/v1/registers/till-3/goods", intruder, 403},
      {kAuditor, "auditor", "POST", "/api/v1/registers/till-1/goods", intruder, 403},
      {kAuditor, "auditor", "DELETE", "/api/v1/registers/till-2/barcodes", "", 403},
      {kAuditor, "auditor", "POST", "/api/v1/registers/till-3/goods/sync?mode=apply", intruder, 403},
      {kScanner, "scanner", "POST", "/api/v1/registers/till-3/barcodes/sync?mode=apply", barcodes, 403},
      {kErp, "erp", "POST", "/api/v1/registers/till-1/barcodes/sync?mode=apply", barcodes, 403},
      {kErp, "erp", "POST", "/api/v1/registers/till-3/goods/drift", "", 403},
      {kErp, "erp", "GET", "/api/v1/registers/till-3/goods/snapshots", "", 403},
      {kErp, "erp", "GET", "/api/v1/registers/till-3/goods/snapshots/snap-1/exchange-file", "", 403},
      // A token learns nothing of a register beyond it; one with every right does.
      {kErp, "erp", "POST", "/api/v1/registers/till-9/goods", intruder, 403},
      {kSingle, "token", "POST", "/api/v1/registers/till-9/goods", intruder, 404},
  };
  std::vector<std::string> queued;
  for (const Case& c : cases) {
    HubClient client = As(c.token);
    const Answer a = Send(client, c.method, c.target, c.body);
    const std::string what = std::string(c.name) + " " + c.method + " " + c.target;
    ASSERT_EQ(a.status, c.status) << what << " " << a.raw;
    if (a.status == 202) {
      EXPECT_EQ(a.body["caller"], c.name) << what;
      const json job = client.Finish(a.location);
      EXPECT_EQ(job["state"], "succeeded") << what << " " << job;
      EXPECT_EQ(job["caller"], c.name) << what;
      queued.push_back(job["id"]);
    } else if (a.status == 403) {
      EXPECT_EQ(a.body["error"]["code"], "forbidden") << what;
      const std::string register_id = c.target.substr(18, c.target.find('/', 18) - 18);
      EXPECT_EQ(a.body["error"]["register"], register_id) << what;
      const std::string message = a.body["error"]["message"];
      EXPECT_NE(message.find(register_id), std::string::npos) << message;
      EXPECT_NE(message.find(a.body["error"]["operation"].get<std::string>()), std::string::npos) << message;
      EXPECT_EQ(message.find(c.token), std::string::npos) << message;
    }
  }
  // What was refused was never queued.
  std::vector<std::string> listed = Ids(Client().Get("/api/v1/jobs").body["jobs"]);
  std::reverse(listed.begin(), listed.end());
  EXPECT_EQ(listed, queued);
  // The refused uploads' item reached no register.
  for (const char* id : {"till-1", "till-3"}) {
    const json items = Run("GET", std::string("/api/v1/registers/") + id + "/goods")["result"]["goods"];
    EXPECT_EQ(Ids(items, "name"), std::vector<std::string>{"Chleb"}) << id;
  }
}

// A rollout spans registers: a token starts one only with the rights to
// read and write goods on every one of them, and sees only the rollouts
// whose registers it may all read.
TEST_F(HubTokensTest, ARolloutNeedsTheTokensRightsOnEveryRegister) {
  StartShop();
  const json goods = json::parse(R"([{"plu": 1, "name": "Chleb", "price": "4.20", "vat": 1}])");
  HubClient erp = As(kErp);
  const Answer beyond =
      erp.Post("/api/v1/rollouts", json{{"goods", goods}, {"registers", {"till-1", "till-3"}}}.dump());
  ASSERT_EQ(beyond.status, 403) << beyond.raw;
  EXPECT_EQ(beyond.body["error"]["register"], "till-3");
  HubClient auditor = As(kAuditor);
  const Answer reader = auditor.Post("/api/v1/rollouts", json{{"goods", goods}, {"group", "shop-12"}}.dump());
  ASSERT_EQ(reader.status, 403) << reader.raw;
  EXPECT_EQ(reader.body["error"]["operation"], "goods");
  const Answer started = erp.Post("/api/v1/rollouts", json{{"goods", goods}, {"group", "shop-12"}}.dump());
  ASSERT_EQ(started.status, 201) << started.raw;
  const std::string id = started.body["rollout"]["id"];
  EXPECT_EQ(started.body["rollout"]["caller"], "erp");
  EXPECT_EQ(auditor.Get("/api/v1/rollouts/" + id).status, 200);
  HubClient scanner = As(kScanner);
  // One it may not read is, to it, one that is not there.
  EXPECT_EQ(scanner.Get("/api/v1/rollouts/" + id).body["error"]["code"], "unknown_rollout");
  EXPECT_TRUE(scanner.Get("/api/v1/rollouts").body["rollouts"].empty());
  EXPECT_EQ(scanner.Post("/api/v1/rollouts/" + id + "/drift", "").status, 404);
  EXPECT_EQ(Ids(auditor.Get("/api/v1/rollouts").body["rollouts"]), std::vector<std::string>{id});
}

TEST_F(HubTokensTest, ATokenSeesOnlyTheRegistersAndJobsItMayRead) {
  StartShop();
  HubClient erp = As(kErp);
  HubClient auditor = As(kAuditor);
  const auto run = [](HubClient& client, const std::string& target) {
    const Answer a = client.Get(target);
    EXPECT_EQ(a.status, 202) << a.raw;
    return client.Finish(a.location)["id"].get<std::string>();
  };
  const Answer upload = erp.Post("/api/v1/registers/till-1/goods",
                                 R"({"goods": [{"plu": 1, "name": "Chleb", "price": "4.20", "vat": 1}]})");
  ASSERT_EQ(erp.Finish(upload.location)["state"], "succeeded");
  const std::string upload_id = upload.body["id"];
  const std::string first = run(erp, "/api/v1/registers/till-1/goods");
  const std::string other = run(Client(), "/api/v1/registers/till-3/goods");
  const std::string second = run(erp, "/api/v1/registers/till-2/goods");
  const std::string last = run(Client(), "/api/v1/registers/till-3/sales");

  EXPECT_EQ(Ids(erp.Get("/api/v1/jobs").body["jobs"]), (std::vector<std::string>{second, first, upload_id}));
  EXPECT_EQ(Ids(erp.Get("/api/v1/jobs?limit=1").body["jobs"]), (std::vector<std::string>{second}));
  EXPECT_EQ(Ids(erp.Get("/api/v1/jobs?register=till-1").body["jobs"]), (std::vector<std::string>{first, upload_id}));
  EXPECT_EQ(Ids(auditor.Get("/api/v1/jobs").body["jobs"]),
            (std::vector<std::string>{last, second, other, first, upload_id}));
  EXPECT_EQ(Ids(erp.Get("/api/v1/registers").body["registers"]), (std::vector<std::string>{"till-1", "till-2"}));
  EXPECT_EQ(Ids(auditor.Get("/api/v1/registers").body["registers"]),
            (std::vector<std::string>{"till-1", "till-2", "till-3"}));
  EXPECT_EQ(Ids(As(kScanner).Get("/api/v1/registers").body["registers"]), std::vector<std::string>{});

  const Answer beyond = erp.Get("/api/v1/jobs?register=till-3");
  EXPECT_EQ(beyond.status, 403) << beyond.raw;
  EXPECT_EQ(beyond.body["error"]["register"], "till-3");
  // Another register's job is, to it, one that is not there.
  for (const std::string& target :
       {"/api/v1/jobs/" + other, "/api/v1/jobs/" + other + "?wait=5", "/api/v1/jobs/" + other + "/exchange-file"}) {
    const Answer a = erp.Get(target);
    EXPECT_EQ(a.status, 404) << target << " " << a.raw;
    EXPECT_EQ(a.raw.find("till-3"), std::string::npos) << target << " " << a.raw;
  }
  EXPECT_EQ(erp.Get("/api/v1/jobs/" + first).body["caller"], "erp");
  EXPECT_EQ(erp.Get("/api/v1/jobs/" + first + "/exchange-file").status, 200);
  EXPECT_EQ(auditor.Get("/api/v1/jobs/" + other).body["caller"], "token");
  EXPECT_EQ(erp.Get("/api/v1/jobs/no-such-job").status, 404);
  // A token that may only write follows its own jobs, and no one else's.
  HubClient scanner = As(kScanner);
  const Answer own = scanner.Post("/api/v1/registers/till-3/barcodes", R"({"barcodes": []})");
  ASSERT_EQ(own.status, 202) << own.raw;
  EXPECT_EQ(scanner.Finish(own.location)["caller"], "scanner");
  EXPECT_EQ(scanner.Get("/api/v1/jobs/" + other).status, 404);
  EXPECT_EQ(scanner.Get("/api/v1/jobs").body["jobs"], json::array());
}

// The trail is written by the changes the hub makes; here its rows are put
// in the journal before the hub starts, as an earlier life would leave them.
TEST_F(HubTokensTest, TheAuditTrailIsReadByRegisterItemAndTimeWithinTheTokensRights) {
  const auto at = [](int minute) {
    return hub::Job::Time{std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours(10) +
                          std::chrono::minutes(minute)};
  };
  // The job id carries the minute, as job-5 for 10:05, so a list of jobs tells which rows came
  // back. Each row names the erp as caller, also on till-3: what a token may read goes by the
  // register, not by who made the change.
  const auto row = [&](int minute, const char* register_id, long long plu, const char* field) {
    return hub::AuditRow{at(minute), register_id, plu, field, "4.20", "4.50", "job-" + std::to_string(minute),
                         "",         "erp"};
  };
  std::vector<hub::AuditRow> rows = {row(0, "till-1", 5, "price"), row(5, "till-3", 5, "name"),
                                     row(10, "till-1", 6, "item"), row(15, "till-2", 5, "price")};
  // The third row gets no old value and a rollout, to be seen as null and as "r-1" when the whole
  // row is compared below.
  rows[2].old_value.reset();
  rows[2].rollout = "r-1";
  std::filesystem::create_directories(dir_.Path("hub"));
  {
    // Lives only in this block, so the journal is closed before the hub starts; the path has to be
    // the one the hub will use, or the rows would not be found.
    hub::Journal journal(dir_.Path("hub") + "/state");
    journal.Write([&] { hub::AppendAudit(journal, rows); });
  }
  StartShop();

  struct Case {
    const char* token;
    std::string query;
    std::vector<std::string> jobs;
  };
  // Rows come oldest first, unlike the job list. A time given as 11:05 at +01:00 is 10:05 UTC and
  // includes the row of that very moment, job-5; one millisecond later leaves it out. The plus is
  // written %2B because a bare one in a query can be read as a space. The erp's limit of 2 gives
  // job-0 and job-10: job-5, on till-3, is passed over without being counted.
  const Case cases[] = {
      {kAuditor, "", {"job-0", "job-5", "job-10", "job-15"}},
      {kSingle, "?register=till-1", {"job-0", "job-10"}},
      {kAuditor, "?plu=5", {"job-0", "job-5", "job-15"}},
      {kAuditor, "?register=till-1&plu=6", {"job-10"}},
      {kAuditor, "?since=2026-12-14T11:05:00%2B01:00", {"job-5", "job-10", "job-15"}},
      {kAuditor, "?since=2026-12-14T10:05:00.001Z", {"job-10", "job-15"}},
      {kAuditor, "?since=2026-12-15", {}},
      {kAuditor, "?limit=2", {"job-0", "job-5"}},
      // A token reads the rows of its own registers only.
      {kErp, "", {"job-0", "job-10", "job-15"}},
      {kErp, "?limit=2", {"job-0", "job-10"}},
      {kErp, "?plu=5", {"job-0", "job-15"}},
      {kScanner, "", {}},
  };
  for (const Case& c : cases) {
    HubClient client = As(c.token);
    const Answer a = client.Get("/api/v1/audit" + c.query);
    ASSERT_EQ(a.status, 200) << c.query << " " << a.raw;
    EXPECT_EQ(Ids(a.body["audit"], "job"), c.jobs) << c.token << " " << c.query;
  }
  EXPECT_EQ(Client().Get("/api/v1/audit?plu=6").body["audit"][0], json::parse(R"({
      "time": "2026-12-14T10:10:00.000Z", "register": "till-1", "plu": 6, "field": "item", "old": null,
      "new": "4.50", "job": "job-10", "rollout": "r-1", "caller": "erp"})"));

  // Without a filter the rows of other registers are left out silently, but asking for such a
  // register by name is refused.
  for (const auto& [token, target] :
       {std::pair{kErp, "/api/v1/audit?register=till-3"}, std::pair{kScanner, "/api/v1/audit?register=till-3"}}) {
    HubClient client = As(token);
    const Answer a = client.Get(target);
    EXPECT_EQ(a.status, 403) << target;
    EXPECT_EQ(a.body["error"]["code"], "forbidden");
  }
  for (const char* query : {"?plu=0", "?since=yesterday", "?limit=0", "?limit=1001"}) {
    const Answer a = Client().Get(std::string("/api/v1/audit") + query);
    EXPECT_EQ(a.status, 400) << query;
    EXPECT_EQ(a.body["error"]["code"], "bad_request") << query;
  }
  // With no token at all the answer is 401; 403 is for a known token without the right.
  EXPECT_EQ(HubClient(hub_->Port()).Get("/api/v1/audit").status, 401);
}

}  // namespace
}  // namespace varkel::testkit
