// Desired states against emulated registers: a register that is off when
// its list is set gets it once it is back, a line it refuses fails the
// state with no second attempt however often the register is seen, a change
// behind the hub's back is reported or put back, and a group converges
// whole with one of its registers off during the change.
//
// The desired routes are asked through a client of the test's own: the
// OpenAPI document learns them in its own change, and then these answers
// go through the checking client like every other.
#include <httplib.h>

#include <sstream>
#include <thread>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

const json kDesired = json::parse(R"([{"plu": 1, "name": "Chleb", "price": "4.50", "vat": 1},
                                      {"plu": 2, "name": "Mleko", "price": "2.99", "vat": 1}])");

std::string DesiredPath(const std::string& id) { return "/api/v1/registers/" + id + "/goods/desired"; }

// The emulator's requests of a kind in its log.
int RequestsOf(const std::string& log, const std::string& kind) {
  int count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("] " + kind + " id=") != std::string::npos) ++count;
  }
  return count;
}

class HubDesiredTest : public HubTest {
 protected:
  json Ask(const std::string& method, const std::string& target, const std::string& body = "") {
    httplib::Client client("127.0.0.1", hub_->Port());
    client.set_read_timeout(std::chrono::seconds(60));
    httplib::Result result = method == "PUT"    ? client.Put(target, body, "application/json")
                             : method == "POST" ? client.Post(target, body, "application/json")
                                                : client.Get(target);
    if (!result) {
      ADD_FAILURE() << method << " " << target << ": no answer";
      return nullptr;
    }
    EXPECT_EQ(result->status, 200) << method << " " << target << ": " << result->body;
    return json::parse(result->body, nullptr, false);
  }
  json Put(const std::string& target, const json& goods, const std::string& drift = "report") {
    return Ask("PUT", target, json({{"goods", goods}, {"drift", drift}}).dump());
  }
  // The desired state once `done` holds of it, followed by ?wait (a bounded
  // number of waits, each answered at the state's next change).
  json Until(const std::string& id, const std::function<bool(const json&)>& done, const char* what) {
    json now = Ask("GET", DesiredPath(id));
    for (int i = 0; i < 100 && !done(now); ++i) now = Ask("GET", DesiredPath(id) + "?wait=5");
    EXPECT_TRUE(done(now)) << id << " never " << what << ": " << now;
    return now;
  }
  static bool Converged(const json& r) { return r.value("state", "") == "converged"; }
  json Goods(const std::string& id) {
    const json job = Run("GET", "/api/v1/registers/" + id + "/goods");
    EXPECT_EQ(job["state"], "succeeded") << job;
    json held = json::array();
    for (const json& item : job["result"]["goods"]) {
      held.push_back({{"plu", item["plu"]}, {"name", item["name"]}, {"price", item["price"]}, {"vat", item["vat"]}});
    }
    return held;
  }
  // The register's emulator stopped, and started again on its port and
  // database.
  void Off(const std::string& id) { emulators_[id]->Stop(); }
  void Back(const std::string& id, int port) {
    EmulatorProcess::Options options;
    options.tcp_port = port;
    emulators_[id] = std::make_unique<EmulatorProcess>(Db(id), options);
  }
  void AddPlu(const std::string& id, int plu, const std::string& name, const std::string& price) {
    RunEmulatorCommand(
        {"add-plu", "--db", Db(id), "--plu", std::to_string(plu), "--name", name, "--price", price, "--vat", "1"});
  }
  int Applies(const std::string& id) {
    int count = 0;
    const json jobs = Client().Get("/api/v1/jobs?register=" + id).body["jobs"];
    for (const json& job : jobs) {
      if (job["operation"] == "goods-sync-apply") ++count;
    }
    return count;
  }
};

TEST_F(HubDesiredTest, ARegisterOffWhenItsListIsSetGetsItWhenItIsBack) {
  const json till = Register("till-1");
  Off("till-1");
  StartHub(json::array({till}), {{"probe_seconds", 1}});
  const json set = Put(DesiredPath("till-1"), kDesired);
  EXPECT_EQ(set["state"], "pending") << set;
  EXPECT_EQ(set["version"], 1);
  const json waiting = Until(
      "till-1", [](const json& r) { return r["state"] == "pending" && r["reason"] == "unreachable"; }, "unreachable");
  EXPECT_EQ(waiting["attempts"], 1);
  EXPECT_TRUE(waiting["next_attempt"].is_string()) << waiting;
  EXPECT_TRUE(waiting["last_verified"].is_null());

  Back("till-1", till["tcp_port"]);
  const json done = Until("till-1", Converged, "converged");
  EXPECT_TRUE(done["last_verified"].is_string()) << done;
  EXPECT_EQ(done["pending"], json({{"add", 0}, {"change", 0}, {"delete", 0}}));
  EXPECT_EQ(Goods("till-1"), kDesired);
}

// A hub stopped while the state waits for its register resumes it in its
// next life, on the same journal.
TEST_F(HubDesiredTest, ThePendingStateOutlivesTheHub) {
  const json till = Register("till-1");
  Off("till-1");
  StartHub(json::array({till}), {{"probe_seconds", 0}});
  Put(DesiredPath("till-1"), kDesired);
  Until(
      "till-1", [](const json& r) { return r["reason"] == "unreachable"; }, "unreachable");
  EXPECT_EQ(hub_->Stop(), 0);
  Back("till-1", till["tcp_port"]);
  StartHub(json::array({till}), {{"probe_seconds", 0}});
  const json done = Until("till-1", Converged, "converged in the next life");
  EXPECT_EQ(done["version"], 1);
  EXPECT_EQ(done["attempts"], 2);
  EXPECT_EQ(Goods("till-1"), kDesired);
}

TEST_F(HubDesiredTest, ARefusedLineFailsItAndNoMoreAttemptsFollow) {
  StartHub(json::array({Register("till-1", {"--log", "--fault", "PLUIns:*:status=1004"})}), {{"probe_seconds", 1}});
  Put(DesiredPath("till-1"), kDesired);
  const json failed = Until(
      "till-1", [](const json& r) { return r["state"] == "failed"; }, "failed");
  EXPECT_EQ(failed["reason"], "register_refused");
  EXPECT_EQ(failed["failure"]["kind"], "register_refused") << failed;
  EXPECT_FALSE(failed["failure"]["errors"].empty()) << "the register's errors: " << failed;
  EXPECT_TRUE(failed["next_attempt"].is_null());
  const int writes = RequestsOf(emulators_["till-1"]->Said(), "PLUIns");
  EXPECT_GT(writes, 0);
  // The probe finds it reachable, again and again: no attempt follows.
  std::string checked = Client().Get("/api/v1/registers/till-1").body["reachability"].value("checked", "");
  int seen = 0;
  for (int looks = 0; seen < 3 && looks < 3000; ++looks) {
    const json reach = Client().Get("/api/v1/registers/till-1").body["reachability"];
    if (reach["checked"].is_string() && reach["checked"] != checked) {
      EXPECT_EQ(reach["reachable"], true);
      checked = reach["checked"];
      ++seen;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen, 3) << "the probe never saw it that often";
  EXPECT_EQ(Ask("GET", DesiredPath("till-1"))["state"], "failed");
  EXPECT_EQ(RequestsOf(emulators_["till-1"]->Said(), "PLUIns"), writes);
  EXPECT_EQ(Applies("till-1"), 1);
}

TEST_F(HubDesiredTest, AChangeBehindTheHubsBackIsReportedOrPutBack) {
  StartHub(json::array({Register("till-1")}), {{"probe_seconds", 0}});
  Put(DesiredPath("till-1"), kDesired);
  Until("till-1", Converged, "converged");
  AddPlu("till-1", 1, "Chleb", "9.99");  // at the register's own keyboard

  const json check = Run("POST", "/api/v1/registers/till-1/goods/drift");
  ASSERT_EQ(check["state"], "succeeded") << check;
  const json drifted = Until(
      "till-1", [](const json& r) { return r["state"] == "drifted"; }, "drifted");
  EXPECT_EQ(drifted["reason"], "drift_found");
  EXPECT_EQ(drifted["pending"]["change"], 1) << drifted;
  EXPECT_EQ(drifted["difference"]["counts"]["change"], 1) << drifted;
  EXPECT_EQ(drifted["job"], check["id"]);
  EXPECT_EQ(Goods("till-1")[0]["price"], "9.99") << "reported, not put back";

  // The same list under enforce: a new version, applied at once.
  const json enforced = Put(DesiredPath("till-1"), kDesired, "enforce");
  EXPECT_EQ(enforced["version"], 2);
  Until("till-1", Converged, "converged under enforce");
  AddPlu("till-1", 2, "Mleko", "0.01");
  const json again = Run("POST", "/api/v1/registers/till-1/goods/drift");
  ASSERT_EQ(again["state"], "succeeded") << again;
  const json back = Until(
      "till-1", [&](const json& r) { return Converged(r) && r["job"].is_string() && r["job"] != again["id"]; },
      "put back");
  EXPECT_EQ(back["version"], 2);
  EXPECT_EQ(Goods("till-1"), kDesired);
  bool recorded = false;
  const json audit = Client().Get("/api/v1/audit?register=till-1").body["audit"];
  for (const json& row : audit) {
    recorded = recorded || (row["field"] == "drift_enforced" && row["job"] == again["id"]);
  }
  EXPECT_TRUE(recorded) << "the audit trail says why the register was written: " << audit;
}

TEST_F(HubDesiredTest, AGroupConvergesWholeOnceItsRegisterThatWasOffIsBack) {
  json registers = json::array({Register("till-1"), Register("till-2"), Register("till-3")});
  Off("till-2");
  StartHub(registers, {{"probe_seconds", 1}, {"groups", {{"shop-12", {"till-1", "till-2", "till-3"}}}}});
  const json set = Put("/api/v1/groups/shop-12/goods/desired", kDesired);
  ASSERT_EQ(set["desired"].size(), 3u) << set;
  for (const char* id : {"till-1", "till-3"}) Until(id, Converged, "converged");
  Until(
      "till-2", [](const json& r) { return r["reason"] == "unreachable"; }, "unreachable");
  Back("till-2", registers[1]["tcp_port"]);
  Until("till-2", Converged, "converged once back");
  for (const char* id : {"till-1", "till-2", "till-3"}) EXPECT_EQ(Goods(id), kDesired) << id;
  const json all = Ask("GET", "/api/v1/desired");
  ASSERT_EQ(all["desired"].size(), 3u);
  for (const json& r : all["desired"]) EXPECT_EQ(r["state"], "converged") << r;
}

}  // namespace
}  // namespace varkel::testkit
