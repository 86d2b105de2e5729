// Rollouts across emulated registers: the canary first and alone, the rest
// only once it has verified, each register's snapshot restorable, drift
// read back after a change made on the register itself.
#include <thread>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

// Rolls a goods list out to several emulated registers through the hub's API and compares what the
// hub reports with what the registers hold. Start posts a rollout and Ended polls it until it is
// no longer running; its parts then lead to the jobs and snapshots, which are fetched by id. Goods
// reads a register through the hub and so makes a job itself, while AddPlu writes to the
// emulator's database without the hub. Tests use that for starting price lists and for later
// changes the hub has not been told of.
class HubRolloutTest : public HubTest {
 protected:
  // The rollout once it has ended (or as it was after 60 s).
  json Ended(const std::string& location) {
    json rollout;
    // 600 rounds with a pause of 100 ms make the 60 s, plus the time of the requests.
    for (int i = 0; i < 600; ++i) {
      rollout = Client().Get(location).body;
      // An object without a state also ends the polling, as the empty default is not "running";
      // the caller's own check of the state then fails.
      if (rollout.value("state", "") != "running") return rollout;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Records the failure and goes on, so the caller still gets the last state seen.
    ADD_FAILURE() << location << " never ended: " << rollout;
    return rollout;
  }
  json Goods(const std::string& id) {
    const json job = Run("GET", "/api/v1/registers/" + id + "/goods");
    EXPECT_EQ(job["state"], "succeeded") << job;
    return job["result"]["goods"];
  }
  // The VAT rate is always 1, as in kDesired, so a good added under the same name differs from it
  // in price alone.
  void AddPlu(const std::string& id, int plu, const std::string& name, const std::string& price) {
    RunEmulatorCommand(
        {"add-plu", "--db", Db(id), "--plu", std::to_string(plu), "--name", name, "--price", price, "--vat", "1"});
  }
  json Start(const json& body) {
    const Answer a = Client().Post("/api/v1/rollouts", body.dump());
    EXPECT_EQ(a.status, 201) << a.raw;
    // An id missing from the rollout becomes "?", which makes the comparison fail with both texts
    // shown.
    EXPECT_EQ(a.location, "/api/v1/rollouts/" + a.body["rollout"].value("id", "?"));
    return a.body["rollout"];
  }
};

// The differences the tests expect follow from these two lines: a register holding only PLU 1 at
// 4.20 gets one change and one addition.
const json kDesired = json::parse(R"([{"plu": 1, "name": "Chleb", "price": "4.50", "vat": 1},
                                      {"plu": 2, "name": "Mleko", "price": "2.99", "vat": 1}])");

TEST_F(HubRolloutTest, ACanaryThatRefusesALineStartsNoOtherRegister) {
  // The fault refuses every goods write, and only on the canary: the others could take the list,
  // so if they stay empty it is because the rollout stopped.
  json registers = json::array({Register("till-1", {"--fault", "PLUIns:*:status=1004"})});
  for (const char* id : {"till-2", "till-3", "till-4", "till-5"}) registers.push_back(Register(id));
  StartHub(registers, {{"groups", {{"shop-12", {"till-2", "till-3", "till-4", "till-5"}}}}});
  // Registers and a group may be named together: till-1 and the group's four make five parts, with
  // the canary at index 0.
  const json started =
      Start({{"goods", kDesired}, {"registers", {"till-1"}}, {"group", "shop-12"}, {"canary", "till-1"}});
  EXPECT_EQ(started["state"], "running");
  const json rollout = Ended("/api/v1/rollouts/" + started["id"].get<std::string>());
  EXPECT_EQ(rollout["state"], "stopped") << rollout;
  const json& canary = rollout["registers"][0];
  EXPECT_EQ(canary["register"], "till-1");
  EXPECT_EQ(canary["state"], "failed");
  EXPECT_EQ(canary["outcome"], "register_refused");
  EXPECT_TRUE(canary["snapshot"].is_string()) << "the state read before writing is kept";
  const json job = Client().Get("/api/v1/jobs/" + canary["job"].get<std::string>()).body;
  // A rollout writes through an ordinary sync job, which carries the rollout's id.
  EXPECT_EQ(job["operation"], "goods-sync-apply");
  EXPECT_EQ(job["rollout"], rollout["id"]);
  for (size_t i = 1; i < 5; ++i) {
    const json& other = rollout["registers"][i];
    EXPECT_EQ(other["state"], "skipped") << other;
    EXPECT_EQ(other["job"], nullptr) << other;
    const std::string id = other["register"];
    // Must come before Goods, whose read is itself a job on this register and would show up in the
    // list.
    EXPECT_EQ(Client().Get("/api/v1/jobs?register=" + id).body["jobs"], json::array()) << id << " was started";
    EXPECT_EQ(Goods(id), json::array()) << id << " was written";
  }
  // A restore goes back only where the rollout read a snapshot: the
  // skipped registers were never touched.
  const Answer restore = Client().Post("/api/v1/rollouts/" + rollout["id"].get<std::string>() + "/restore", "");
  EXPECT_EQ(restore.status, 202) << restore.raw;
  EXPECT_TRUE(restore.body["restore"][0]["job"].is_string());
  // The request as a whole is accepted; a register without a snapshot gets an error in its own
  // entry.
  EXPECT_EQ(restore.body["restore"][1]["error"]["code"], "no_snapshot");
}

TEST_F(HubRolloutTest, ASuccessfulRolloutKeepsEachRegistersSnapshotAndRestoresFromThem) {
  StartHub(json::array({Register("till-1"), Register("till-2"), Register("till-3")}));
  AddPlu("till-1", 1, "Chleb", "4.20");
  AddPlu("till-2", 7, "Ser", "12.00");
  // Read before the rollout starts; both the snapshots and the restored registers are compared
  // with these.
  const json before[] = {Goods("till-1"), Goods("till-2"), Goods("till-3")};
  // The canary is named second in the list, so finding it first in the rollout shows that it was
  // moved to the front.
  const json started =
      Start({{"goods", kDesired}, {"registers", {"till-1", "till-2", "till-3"}}, {"canary", "till-2"}});
  const std::string location = "/api/v1/rollouts/" + started["id"].get<std::string>();
  const json rollout = Ended(location);
  ASSERT_EQ(rollout["state"], "succeeded") << rollout;
  EXPECT_EQ(rollout["canary"], "till-2");
  EXPECT_EQ(rollout["registers"][0]["register"], "till-2") << "the canary comes first";
  const json listed = Client().Get("/api/v1/rollouts").body["rollouts"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], rollout);

  std::map<std::string, json> held_before = {{"till-1", before[0]}, {"till-2", before[1]}, {"till-3", before[2]}};
  // till-1: plu 1 changed, plu 2 added; till-2: both added (7 kept); till-3: both added.
  const std::map<std::string, int> sizes = {{"till-1", 2}, {"till-2", 2}, {"till-3", 2}};
  std::string canary_finished;
  // Relies on the canary being the first part: its finish time must be set before the others are
  // compared, since any text is at or after an empty one.
  for (const json& part : rollout["registers"]) {
    const std::string id = part["register"];
    EXPECT_EQ(part["state"], "succeeded") << part;
    EXPECT_EQ(part["outcome"], "verified") << part;
    // Goods that are merely kept do not count: till-2 has 2 here, although PLU 7 is on it as well.
    EXPECT_EQ(part["difference_size"], sizes.at(id)) << part;
    const json job = Client().Get("/api/v1/jobs/" + part["job"].get<std::string>()).body;
    EXPECT_EQ(job["result"]["verified"], true);
    if (id == "till-2") {
      canary_finished = job["finished"];
    } else {
      EXPECT_GE(job["started"].get<std::string>(), canary_finished) << id << " started before the canary verified";
    }
    const Answer snapshot =
        Client().Get("/api/v1/registers/" + id + "/goods/snapshots/" + part["snapshot"].get<std::string>());
    EXPECT_EQ(snapshot.status, 200) << snapshot.raw;
    EXPECT_EQ(snapshot.body["goods"], held_before.at(id)) << id;
  }
  // PLU 7 and the two new goods: a rollout that does not ask for deletion leaves the rest in
  // place.
  EXPECT_EQ(Goods("till-2").size(), 3u);

  const Answer restore = Client().Post(location + "/restore", "");
  ASSERT_EQ(restore.status, 202) << restore.raw;
  for (const json& entry : restore.body["restore"]) {
    const json job = Client().Finish("/api/v1/jobs/" + entry["job"].get<std::string>());
    EXPECT_EQ(job["state"], "succeeded") << job;
    // Equality also means that added goods are gone again: till-2 is back to PLU 7 alone.
    EXPECT_EQ(Goods(entry["register"]), held_before.at(entry["register"])) << entry;
  }
}

// A rollout that deletes an item deletes its barcodes with it; the
// rollout's restore brings both back, as a snapshot's own restore does.
TEST_F(HubRolloutTest, ItsRestoreBringsBackTheBarcodesOfTheItemsItDeleted) {
  StartHub(json::array({Register("till-1")}));
  AddPlu("till-1", 9, "Sok", "2.50");
  RunEmulatorCommand({"add-barcode", "--db", Db("till-1"), "--plu", "9", "--barcode", "5900000000099"});
  const json started = Start({{"goods", kDesired}, {"delete_missing", true}, {"registers", {"till-1"}}});
  const std::string location = "/api/v1/rollouts/" + started["id"].get<std::string>();
  ASSERT_EQ(Ended(location)["state"], "succeeded");
  const std::string barcodes = "/api/v1/registers/till-1/barcodes";
  ASSERT_EQ(Run("GET", barcodes)["result"]["barcodes"], json::array());

  const Answer restore = Client().Post(location + "/restore", "");
  ASSERT_EQ(restore.status, 202) << restore.raw;
  const json job = Client().Finish("/api/v1/jobs/" + restore.body["restore"][0]["job"].get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(job["result"].value("barcodes_restored", json::object()).value("verified", false), true) << job;
  EXPECT_EQ(Run("GET", barcodes)["result"]["barcodes"], json::parse(R"([{"plu": 9, "barcodes": ["5900000000099"]}])"));
}

TEST_F(HubRolloutTest, DriftNamesWhatWasChangedOnARegisterSinceTheRollout) {
  StartHub(json::array({Register("till-1"), Register("till-2")}));
  const json started = Start({{"goods", kDesired}, {"registers", {"till-1", "till-2"}}});
  const std::string location = "/api/v1/rollouts/" + started["id"].get<std::string>();
  ASSERT_EQ(Ended(location)["state"], "succeeded");
  // Changes the price only, and without the hub, so drift has to find it by reading the register.
  AddPlu("till-2", 2, "Mleko", "3.49");
  const Answer drift = Client().Post(location + "/drift", "");
  ASSERT_EQ(drift.status, 202) << drift.raw;
  // Keyed by register, so the order of the entries in the answer does not matter.
  std::map<std::string, json> found;
  for (const json& entry : drift.body["drift"]) {
    const json job = Client().Finish("/api/v1/jobs/" + entry["job"].get<std::string>());
    EXPECT_EQ(job["operation"], "goods-drift");
    found[entry["register"]] = job["result"]["difference"];
  }
  EXPECT_EQ(found["till-1"]["counts"]["change"], 0) << found["till-1"];
  ASSERT_EQ(found["till-2"]["change"].size(), 1u) << found["till-2"];
  EXPECT_EQ(found["till-2"]["change"][0]["plu"], 2);
  // "old" is what the register holds now and "new" what the rollout asked for, so the later edit,
  // 3.49, is the old one.
  EXPECT_EQ(found["till-2"]["change"][0]["fields"],
            json::parse(R"([{"field": "price", "old": "3.49", "new": "2.99"}])"));
  EXPECT_EQ(Goods("till-2")[1]["price"], "3.49") << "a drift check wrote to the register";
}

// A hub killed while the registers' syncs run: its next life ends the
// rollout without calling a register verified that it did not see verified,
// and every snapshot taken brings its register back.
TEST_F(HubRolloutTest, AHubKilledInTheMiddleNeverReportsAnUnverifiedRegisterAndItsSnapshotsRestore) {
  const json registers = json::array({Slow("till-1", 1500), Slow("till-2", 1500), Slow("till-3", 1500)});
  StartHub(registers);
  AddPlu("till-2", 7, "Ser", "12.00");
  const std::map<std::string, json> before = {
      {"till-1", Goods("till-1")}, {"till-2", Goods("till-2")}, {"till-3", Goods("till-3")}};
  const json started = Start({{"goods", kDesired}, {"registers", {"till-1", "till-2", "till-3"}}});
  const std::string location = "/api/v1/rollouts/" + started["id"].get<std::string>();
  const auto running = [&] {
    const Answer a = Client().Get(location);  // held: the loop reads into it
    for (const json& part : a.body["registers"]) {
      if (part["state"] == "running") return true;
    }
    return false;
  };
  for (int i = 0; i < 1000 && !running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(running());
  hub_->Kill();
  StartHub(registers);
  const json rollout = Ended(location);
  EXPECT_NE(rollout["state"], "succeeded") << rollout;
  int interrupted = 0;
  for (const json& part : rollout["registers"]) {
    const std::string id = part["register"];
    const json job = Client().Get("/api/v1/jobs/" + part["job"].get<std::string>()).body;
    if (part["state"] == "succeeded") {
      EXPECT_EQ(job["result"]["verified"], true) << job;
      EXPECT_EQ(part["outcome"], "verified");
    } else {
      EXPECT_EQ(part["state"], "failed") << part;
      EXPECT_NE(part["outcome"], "verified") << part;
      EXPECT_EQ(job["state"], "failed") << job;
      interrupted += part["outcome"] == "interrupted";
    }
  }
  EXPECT_GE(interrupted, 1) << rollout;

  const Answer restore = Client().Post(location + "/restore", "");
  ASSERT_EQ(restore.status, 202) << restore.raw;
  for (const json& entry : restore.body["restore"]) {
    const std::string id = entry["register"];
    if (!entry["job"].is_string()) {
      // Stopped in its first read: it took no snapshot, and wrote nothing.
      EXPECT_EQ(entry["error"]["code"], "no_snapshot") << entry;
      EXPECT_EQ(Goods(id), before.at(id)) << id;
      continue;
    }
    const json snapshot =
        Client().Get("/api/v1/registers/" + id + "/goods/snapshots/" + entry["snapshot"].get<std::string>()).body;
    EXPECT_EQ(snapshot["goods"], before.at(id)) << id;
    const json job = Client().Finish("/api/v1/jobs/" + entry["job"].get<std::string>());
    EXPECT_EQ(job["state"], "succeeded") << job;
    EXPECT_EQ(Goods(id), before.at(id)) << id;
  }
}

// With few jobs kept, a rollout still learns each register's end from its
// job: the jobs of a running rollout outlast any bound.
TEST_F(HubRolloutTest, FewJobsKeptStillLetEveryRolloutLearnItsRegistersEnds) {
  StartHub(json::array({Register("till-1"), Register("till-2"), Register("till-3")}), {{"kept_jobs", 1}});
  std::vector<std::string> locations;
  for (int n = 0; n < 5; ++n) {
    json desired = kDesired;
    desired[0]["price"] = std::to_string(n + 1) + ".50";
    const json started = Start({{"goods", desired}, {"registers", {"till-1", "till-2", "till-3"}}});
    locations.push_back("/api/v1/rollouts/" + started.value("id", "?"));
  }
  for (const std::string& location : locations) {
    const json rollout = Ended(location);
    EXPECT_EQ(rollout["state"], "succeeded") << rollout;
    for (const json& part : rollout["registers"]) EXPECT_EQ(part["outcome"], "verified") << location << part;
  }
}

TEST_F(HubRolloutTest, WhatARolloutRequestMustBe) {
  StartHub(json::array({Register("till-1")}), {{"groups", {{"shop-12", {"till-1"}}}}});
  struct Case {
    json body;
    int status;
    const char* code;
    std::string query = "";
  };
  const Case cases[] = {
      {{{"goods", kDesired}}, 400, "bad_request"},
      {{{"goods", kDesired}, {"registers", {"till-9"}}}, 404, "unknown_register"},
      {{{"goods", kDesired}, {"group", "shop-99"}}, 404, "unknown_group"},
      {{{"goods", json::array({{{"plu", 1}, {"name", "A"}}, {{"plu", 1}, {"name", "B"}}})}, {"group", "shop-12"}},
       422,
       "duplicate_items"},
      {{{"goods", json::array({{{"plu", 1}, {"name", "A"}, {"price", ""}}})}, {"group", "shop-12"}},
       422,
       "unfaithful_field"},
      {{{"goods", kDesired}, {"group", "shop-12"}}, 400, "bad_request", "?basis=whole"},
      // Never read through the hub: nothing is known of it.
      {{{"goods", kDesired}, {"group", "shop-12"}}, 409, "no_known_state", "?basis=known"},
  };
  for (const auto& c : cases) {
    const Answer a = Client().Post("/api/v1/rollouts" + c.query, c.body.dump());
    EXPECT_EQ(a.status, c.status) << c.body << a.raw;
    EXPECT_EQ(a.body["error"]["code"], c.code) << c.body;
  }
  EXPECT_EQ(Client().Post("/api/v1/rollouts", "1,\"x\"", "text/plain").status, 415);
  EXPECT_EQ(Client().Get("/api/v1/rollouts/nothing").status, 404);
  EXPECT_EQ(Client().Get("/api/v1/rollouts").body["rollouts"], json::array()) << "a refused request was recorded";
}

// A rollout that sets desired states does not fail a register that is off:
// its part is pending, and once the register's emulator is back on the
// same port and price list, the register gets the list and the rollout
// ends succeeded.
TEST_F(HubRolloutTest, ARegisterOffDuringADesiredRolloutIsPendingAndGetsTheListWhenItComesBack) {
  const json registers = json::array({Register("till-1"), Register("till-2"), Register("till-3")});
  const int port = registers[2]["tcp_port"];
  StartHub(registers, {{"probe_seconds", 1}});
  emulators_["till-3"]->Stop();
  const json started = Start(
      {{"goods", kDesired}, {"registers", {"till-1", "till-2", "till-3"}}, {"canary", "till-1"}, {"desired", true}});
  EXPECT_EQ(started["desired"], true);
  const std::string location = "/api/v1/rollouts/" + started["id"].get<std::string>();
  json rollout;
  const auto state_of = [&](size_t i) { return rollout["registers"][i]["state"].get<std::string>(); };
  for (int i = 0; i < 600; ++i) {
    rollout = Client().Get(location).body;
    if (state_of(0) == "succeeded" && state_of(1) == "succeeded" && state_of(2) != "waiting") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(rollout["state"], "running") << rollout;
  EXPECT_EQ(state_of(0), "succeeded") << rollout;
  EXPECT_EQ(state_of(1), "succeeded") << rollout;
  EXPECT_EQ(state_of(2), "pending") << "the register that is off is not pending: " << rollout;
  const json desired = Client().Get("/api/v1/registers/till-3/goods/desired").body;
  EXPECT_EQ(desired["state"], "pending") << desired;
  EXPECT_EQ(desired["set_by"], started["id"]) << desired;

  EmulatorProcess::Options options;
  options.tcp_port = port;
  emulators_["till-3"] = std::make_unique<EmulatorProcess>(Db("till-3"), options);
  rollout = Ended(location);
  EXPECT_EQ(rollout["state"], "succeeded") << rollout;
  for (const json& part : rollout["registers"]) {
    EXPECT_EQ(part["state"], "succeeded") << part;
    EXPECT_EQ(part["outcome"], "verified") << part;
    EXPECT_EQ(part["desired_version"], 1) << part;
    EXPECT_EQ(part["difference_size"], 2) << "what its apply wrote is not told: " << part;
    EXPECT_TRUE(part["snapshot"].is_string()) << "what it held before is not restorable: " << part;
  }
  const json held = Goods("till-3");
  ASSERT_EQ(held.size(), kDesired.size()) << held;
  for (size_t i = 0; i < held.size(); ++i) {
    for (const char* field : {"plu", "name", "price"}) EXPECT_EQ(held[i][field], kDesired[i][field]) << held[i];
  }
  EXPECT_EQ(Client().Get("/api/v1/registers/till-3/goods/desired").body["state"], "converged");
}

// Going back from a rollout that set desired states stops converging on its
// list: held on, the next drift check would take the restore for drift and,
// under "enforce", write the list again. One set since by someone else stays.
TEST_F(HubRolloutTest, RestoringADesiredRolloutDiscardsTheDesiredStatesItSetAndNoOthers) {
  StartHub(json::array({Register("till-1"), Register("till-2")}));
  AddPlu("till-1", 1, "Chleb", "3.99");
  AddPlu("till-2", 1, "Chleb", "3.99");
  const json started = Start({{"goods", kDesired}, {"registers", {"till-1", "till-2"}}, {"desired", true}});
  const std::string location = "/api/v1/rollouts/" + started["id"].get<std::string>();
  ASSERT_EQ(Ended(location)["state"], "succeeded");
  const json other = {{"goods", {{{"plu", 1}, {"name", "Chleb"}, {"price", "5.10"}, {"vat", 1}}}}};
  ASSERT_EQ(Client().Put("/api/v1/registers/till-2/goods/desired", other.dump()).status, 200);

  const Answer restore = Client().Post(location + "/restore", "");
  ASSERT_EQ(restore.status, 202) << restore.raw;
  EXPECT_EQ(restore.body["restore"][0]["desired_discarded"], true) << restore.raw;
  EXPECT_FALSE(restore.body["restore"][1].contains("desired_discarded")) << restore.raw;
  for (const json& entry : restore.body["restore"]) {
    EXPECT_EQ(Client().Finish("/api/v1/jobs/" + entry["job"].get<std::string>())["state"], "succeeded") << entry;
  }
  EXPECT_EQ(Client().Get("/api/v1/registers/till-1/goods/desired").status, 404)
      << "the rollout's desired state outlives its restore";
  EXPECT_EQ(Client().Get("/api/v1/registers/till-2/goods/desired").body["set_by"], nullptr)
      << "a desired state the rollout did not set was discarded";
  const json held = Goods("till-1");
  ASSERT_EQ(held.size(), 1u) << held;
  EXPECT_EQ(held[0]["price"], "3.99") << held;
}

}  // namespace
}  // namespace varkel::testkit
