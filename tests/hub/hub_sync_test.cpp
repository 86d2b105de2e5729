// Goods and barcodes sync through the hub against emulated registers: the
// preview tells what an apply then changes, an apply writes only what
// differs and reads the register again, a change the register did not take
// fails the job, a register changed behind the hub's back shows as drift,
// and a snapshot's restore brings the price list back byte for byte.
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

const std::string kBase = "/api/v1/registers/shop";

// The emulator's requests of each kind in its log from `from` on.
std::map<std::string, int> RequestsIn(const std::string& log, size_t from) {
  std::map<std::string, int> kinds;
  std::istringstream lines(log.substr(std::min(from, log.size())));
  for (std::string line; std::getline(lines, line);) {
    const size_t name = line.find("] ");
    const size_t id = line.find(" id=");
    if (name != std::string::npos && id != std::string::npos && id > name)
      ++kinds[line.substr(name + 2, id - name - 2)];
  }
  return kinds;
}

class HubSyncTest : public HubTest {
 protected:
  // The reader of items by number, built beside the tool and the hub.
  static bool ReaderBuilt() { return std::filesystem::exists(std::string(VARKEL_BINARY_DIR) + "/bin/varkel-read"); }
  std::string EmulatorLog(const std::string& register_id) { return emulators_[register_id]->Said(); }
  // Goods written straight into the register's database, as its own
  // keyboard would: no request of the register protocol.
  void AddPlu(const std::string& register_id, int plu, const std::string& name, const std::string& price) {
    RunEmulatorCommand({"add-plu", "--db", Db(register_id), "--plu", std::to_string(plu), "--name", name, "--price",
                        price, "--vat", "1", "--group", "1"});
  }
  static json Item(int plu, const std::string& name, const std::string& price) {
    return {{"plu", plu}, {"name", name}, {"price", price}, {"vat", 1}, {"group", 1}};
  }
  static std::string Body(const std::vector<json>& goods, bool delete_missing = false) {
    return json({{"goods", json(goods)}, {"delete_missing", delete_missing}}).dump();
  }
  json Goods() { return Run("GET", kBase + "/goods")["result"]["goods"]; }
  // Thirty goods at 1.00 on the register, and the desired list of them at 2.00.
  std::vector<json> ThirtyAtOneToBeTwo() {
    std::vector<json> desired;
    for (int plu = 1; plu <= 30; ++plu) {
      AddPlu("shop", plu, "Item " + std::to_string(plu), "1.00");
      desired.push_back(Item(plu, "Item " + std::to_string(plu), "2.00"));
    }
    return desired;
  }
  // Whether the register came to hold some of the new prices (polled, 1000 times at most).
  bool UntilPartTaken() {
    for (int i = 0; i < 1000; ++i) {
      if (RunEmulatorCommand({"dump", "--db", Db("shop")}).find("price=2.00") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // One value of a goods item as the register's database holds it, read
  // behind the hub's back (the emulator's dump: "goods 1 ... min_quantity=1.5 ...").
  std::string Held(const std::string& register_id, int plu, const std::string& key) {
    const std::string dump = RunEmulatorCommand({"dump", "--db", Db(register_id)});
    const std::string head = "goods " + std::to_string(plu) + " ";
    const size_t line = dump.find(head);
    if (line == std::string::npos) return "(no item)";
    const size_t end = dump.find('\n', line);
    const size_t at = dump.find(" " + key + "=", line);
    if (at == std::string::npos || at > end) return "(no " + key + ")";
    const size_t from = at + key.size() + 2;
    return dump.substr(from, std::min(dump.find(' ', from), end) - from);
  }
  std::string PriceListFile() {
    const json job = Run("GET", kBase + "/goods");
    return Client().Get(job["exchange_file"].get<std::string>()).raw;
  }
};

TEST_F(HubSyncTest, PreviewTellsWhatApplyChangesAndOnlyThatIsWritten) {
  // A fourth goods write would be refused: the apply must write three items
  // (and delete one).
  StartHub(json::array({Register("shop", {"--fault", "PLUIns:4:status=1040"})}));
  for (int plu = 1; plu <= 5; ++plu) AddPlu("shop", plu, "Item " + std::to_string(plu), std::to_string(plu) + ".00");

  const std::vector<json> desired({Item(1, "Item 1", "1.0"), Item(2, "Item 2", "2.50"), Item(3, "Chleb żytni", "3"),
                                   Item(4, "Item 4", "4.00"), Item(7, "Masło", "7.99")});
  const json preview = Run("POST", kBase + "/goods/sync?mode=preview", Body(desired, true));
  ASSERT_EQ(preview["state"], "succeeded") << preview;
  EXPECT_EQ(preview["operation"], "goods-sync-preview");
  EXPECT_EQ(preview["command"], 0);
  const json& difference = preview["result"]["difference"];
  EXPECT_EQ(difference["counts"], json({{"add", 1}, {"change", 2}, {"delete", 1}, {"kept", 0}, {"equal", 2}}))
      << difference;
  // The hub never wrote these items: the quantity kind their lines set is
  // told, and so are the fields no line carries.
  EXPECT_EQ(difference["change"], json::parse(R"([
      {"plu": 2, "fields": [{"field": "price", "old": "2.00", "new": "2.50"},
                            {"field": "whole_quantities", "old": null, "new": false, "read_back": false}]},
      {"plu": 3, "fields": [{"field": "name", "old": "Item 3", "new": "Chleb żytni"},
                            {"field": "whole_quantities", "old": null, "new": false, "read_back": false}]}])"));
  EXPECT_EQ(difference["warnings"].size(), 2u);
  EXPECT_EQ(difference["delete"][0]["plu"], 5);
  EXPECT_EQ(Goods().size(), 5u) << "a preview writes nothing";

  const json apply = Run("POST", kBase + "/goods/sync?mode=apply", Body(desired, true));
  ASSERT_EQ(apply["state"], "succeeded") << apply;
  EXPECT_EQ(apply["result"]["difference"], difference);
  EXPECT_EQ(apply["result"]["lines_written"], 4);  // three goods lines and a delete line
  EXPECT_EQ(apply["result"]["verified"], true);
  EXPECT_EQ(apply["result"]["mismatch"], json::array());

  json expected = json::array();
  for (json item : desired) {
    item["price"] = item["price"] == "1.0" ? "1.00" : item["price"] == "3" ? "3.00" : item["price"];
    item["barcode"] = "";
    item["fixed_price"] = false;
    item["packaging"] = 0;
    expected.push_back(item);
  }
  EXPECT_EQ(Goods(), expected);

  // The same list again: the Polish names read back equal, nothing to write.
  const json again = Run("POST", kBase + "/goods/sync?mode=apply", Body(desired, true));
  ASSERT_EQ(again["state"], "succeeded") << again;
  EXPECT_EQ(again["result"]["lines_written"], 0);
  EXPECT_EQ(again["result"]["difference"]["counts"]["equal"], 5);
}

TEST_F(HubSyncTest, AWriteTheRegisterDidNotTakeFailsAsVerifyMismatch) {
  // The register answers the first goods write as done, and drops it.
  StartHub(json::array({Register("shop", {"--fault", "PLUIns:1:status=0"})}));
  AddPlu("shop", 1, "Item 1", "1.00");
  const json job =
      Run("POST", kBase + "/goods/sync?mode=apply", Body({Item(1, "Item 1", "1.50"), Item(2, "Item 2", "2.00")}));
  ASSERT_EQ(job["state"], "failed") << job;
  EXPECT_EQ(job["failure"]["kind"], "verify_mismatch");
  EXPECT_EQ(job["failure"]["status"], 409);
  EXPECT_EQ(job["result"]["verified"], false);
  EXPECT_EQ(job["result"]["mismatch"],
            json::parse(R"([{"plu": 1, "fields": [{"field": "price", "old": "1.00", "new": "1.50"}]}])"));
  EXPECT_TRUE(job["result"]["snapshot"].is_string());
}

TEST_F(HubSyncTest, AFailedUploadFailsWithTheRegistersRefusalAndNamesTheSnapshot) {
  StartHub(json::array({Register("shop", {"--fault", "PLUIns:1:status=1040"})}));
  AddPlu("shop", 1, "Item 1", "1.00");
  const json job = Run("POST", kBase + "/goods/sync?mode=apply", Body({Item(1, "Item 1", "1.50")}));
  ASSERT_EQ(job["state"], "failed") << job;
  EXPECT_NE(job["failure"]["kind"], "verify_mismatch");
  EXPECT_FALSE(job["errors"].empty());
  const Answer snapshot = Client().Get(kBase + "/goods/snapshots/" + job["result"]["snapshot"].get<std::string>());
  EXPECT_EQ(snapshot.status, 200) << snapshot.raw;
  EXPECT_EQ(snapshot.body["items"], 1);
}

TEST_F(HubSyncTest, ARegisterChangedBehindTheHubsBackShowsAsDrift) {
  StartHub(json::array({Register("shop")}));
  const Answer none = Client().Post(kBase + "/goods/drift", "");
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(none.body["error"]["code"], "no_desired_state");

  ASSERT_EQ(Run("POST", kBase + "/goods/sync?mode=apply", Body({Item(1, "Item 1", "1.00")}, true))["state"],
            "succeeded");
  json drift = Run("POST", kBase + "/goods/drift");
  ASSERT_EQ(drift["state"], "succeeded") << drift;
  EXPECT_EQ(drift["result"]["mode"], "drift");
  EXPECT_EQ(drift["result"]["difference"]["counts"]["equal"], 1);

  AddPlu("shop", 1, "Item 1", "1.20");
  AddPlu("shop", 9, "Stranger", "9.00");
  drift = Run("POST", kBase + "/goods/drift");
  EXPECT_EQ(drift["result"]["difference"]["change"],
            json::parse(R"([{"plu": 1, "fields": [{"field": "price", "old": "1.20", "new": "1.00"}]}])"));
  EXPECT_EQ(drift["result"]["difference"]["delete"][0]["plu"], 9);
  EXPECT_EQ(Goods().size(), 2u) << "a drift check writes nothing";
}

// The register dies in the middle of an apply's upload, having taken part
// of it: the job fails and never says verified, its result names the
// snapshot taken before the write, and once the register is back that
// snapshot brings its price list back byte for byte, across a new life of
// the hub.
TEST_F(HubSyncTest, ARegisterKilledInTheMiddleOfAnApplyIsNeverVerifiedAndItsSnapshotRestores) {
  // Each goods write is carried out at once and answered late: the upload
  // is long enough to be cut short.
  StartHub(json::array({Slow("shop", 150)}));
  const std::vector<json> desired = ThirtyAtOneToBeTwo();
  const std::string before = PriceListFile();

  const Answer queued = Client().Post(kBase + "/goods/sync?mode=apply", Body(desired));
  ASSERT_EQ(queued.status, 202) << queued.raw;
  // Killed once the register holds some of the new prices, not all.
  ASSERT_TRUE(UntilPartTaken()) << "the upload never began";
  emulators_["shop"]->Kill();
  const std::string held = RunEmulatorCommand({"dump", "--db", Db("shop")});
  ASSERT_NE(held.find("price=1.00"), std::string::npos) << "the kill came after the whole upload: " << held;

  const json job = Client().Finish(queued.location);
  EXPECT_EQ(job["state"], "failed") << job;
  EXPECT_NE(job["result"].value("verified", false), true) << job;
  ASSERT_TRUE(job["result"]["snapshot"].is_string()) << job;
  const std::string snapshot = job["result"]["snapshot"];

  // The register back on the same database, on a port of its own, and a new
  // life of the hub on the same journal.
  StartHub(json::array({Register("shop")}));
  const json after = Run("POST", kBase + "/goods/sync?mode=preview", Body(desired));
  EXPECT_GT(after["result"]["difference"]["counts"]["change"].get<int>(), 0) << "the register took every line";
  const json restore = Run("POST", kBase + "/goods/snapshots/" + snapshot + "/restore?mode=apply");
  ASSERT_EQ(restore["state"], "succeeded") << restore;
  EXPECT_EQ(restore["result"]["verified"], true);
  EXPECT_EQ(PriceListFile(), before);
}

// The hub stopped or killed while an apply writes: however the job ends,
// in this life or as the next one finds it (`interrupted`), its result names
// the snapshot taken before the write.
TEST_F(HubSyncTest, AnApplyTheHubWentInNamesItsSnapshot) {
  const struct {
    const char* how;
    bool kill;
  } cases[] = {{"killed", true}, {"stopped", false}};
  for (const auto& c : cases) {
    // Stopped with no time to finish: the run is stopped in its write.
    StartHub(json::array({Slow("shop", 150)}), {{"shutdown_grace_seconds", 0}});
    const std::vector<json> desired = ThirtyAtOneToBeTwo();
    const Answer queued = Client().Post(kBase + "/goods/sync?mode=apply", Body(desired));
    ASSERT_EQ(queued.status, 202) << queued.raw;
    ASSERT_TRUE(UntilPartTaken()) << "the upload never began";
    if (c.kill) {
      hub_->Kill();
    } else {
      EXPECT_EQ(hub_->Stop(), 0);
    }
    StartHub(json::array({Register("shop")}));
    const json job = Client().Finish(queued.location);
    EXPECT_EQ(job["state"], "failed") << c.how << ": " << job;
    if (c.kill) {
      EXPECT_EQ(job["failure"]["kind"], "interrupted") << job;
    }
    const Answer snapshots = Client().Get(kBase + "/goods/snapshots");
    ASSERT_FALSE(snapshots.body["snapshots"].empty()) << snapshots.raw;
    const json& snapshot = snapshots.body["snapshots"][0];
    EXPECT_EQ(snapshot["job"], job["id"]) << snapshot;
    ASSERT_TRUE(job["result"].is_object()) << c.how << ": " << job;
    EXPECT_EQ(job["result"]["snapshot"], snapshot["id"]) << c.how << ": " << job;
    EXPECT_EQ(job["result"]["mode"], "apply") << job;
    EXPECT_NE(job["result"].value("verified", false), true) << job;
    // The next case starts again from an empty register.
    emulators_.clear();
    hub_.reset();
    std::filesystem::remove_all(dir_.Path("hub"));
    std::filesystem::remove(Db("shop"));
  }
}

TEST_F(HubSyncTest, RestoreBringsTheSnapshotBackByteForByte) {
  StartHub(json::array({Register("shop")}));
  // Code page 852 letters: "ł" is byte 0x88, which Windows-1250 leaves
  // undefined, so only the file's own bytes carry it.
  AddPlu("shop", 1, "Masło żytnie", "1.00");
  AddPlu("shop", 2, "Item 2", "2.00");
  const std::string before = PriceListFile();

  const json apply =
      Run("POST", kBase + "/goods/sync?mode=apply", Body({Item(1, "Item 1", "1.10"), Item(3, "Item 3", "3.00")}, true));
  ASSERT_EQ(apply["state"], "succeeded") << apply;
  ASSERT_NE(PriceListFile(), before);
  const std::string snapshot = apply["result"]["snapshot"];

  const Answer list = Client().Get(kBase + "/goods/snapshots");
  ASSERT_EQ(list.status, 200) << list.raw;
  ASSERT_EQ(list.body["snapshots"].size(), 1u);
  EXPECT_EQ(list.body["snapshots"][0]["id"], snapshot);
  EXPECT_EQ(list.body["snapshots"][0]["kind"], "goods");
  EXPECT_EQ(list.body["snapshots"][0]["job"], apply["id"]);
  const Answer one = Client().Get(kBase + "/goods/snapshots/" + snapshot);
  EXPECT_EQ(one.body["goods"].size(), 2u);
  EXPECT_EQ(one.body["goods"][0]["name"], "Masło żytnie");
  // The snapshot's file is served as the bytes the read-out left, as a job's is.
  ASSERT_EQ(one.body["exchange_file"], kBase + "/goods/snapshots/" + snapshot + "/exchange-file") << one.raw;
  const Answer file = Client().Get(one.body["exchange_file"].get<std::string>());
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.raw, before);
  EXPECT_NE(file.raw.find("\x88"), std::string::npos);
  EXPECT_EQ(file.content_type, "application/octet-stream");
  const Answer unknown = Client().Get(kBase + "/goods/snapshots/snap-none/exchange-file");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body["error"]["code"], "unknown_snapshot");

  const json preview = Run("POST", kBase + "/goods/snapshots/" + snapshot + "/restore?mode=preview");
  ASSERT_EQ(preview["state"], "succeeded") << preview;
  EXPECT_EQ(preview["result"]["restored_from"], snapshot);
  EXPECT_EQ(preview["result"]["difference"]["counts"],
            json({{"add", 1}, {"change", 1}, {"delete", 1}, {"kept", 0}, {"equal", 0}}));
  const json restore = Run("POST", kBase + "/goods/snapshots/" + snapshot + "/restore?mode=apply");
  ASSERT_EQ(restore["state"], "succeeded") << restore;
  EXPECT_EQ(restore["result"]["restored_from"], snapshot);
  EXPECT_EQ(restore["result"]["verified"], true);
  EXPECT_EQ(PriceListFile(), before);
}

TEST_F(HubSyncTest, BarcodesSyncAddsAndDeletesThenVerifies) {
  StartHub(json::array({Register("shop")}));
  AddPlu("shop", 1, "Item 1", "1.00");
  AddPlu("shop", 2, "Item 2", "2.00");
  ASSERT_EQ(Run("POST", kBase + "/barcodes", R"({"barcodes": [{"plu": 1, "barcodes": ["111", "222"]},
      {"plu": 2, "barcodes": ["333"]}]})")["state"],
            "succeeded");
  const std::string body = R"({"barcodes": [{"plu": 1, "barcodes": ["222", "444"]}], "delete_missing": true})";
  const json preview = Run("POST", kBase + "/barcodes/sync?mode=preview", body);
  ASSERT_EQ(preview["state"], "succeeded") << preview;
  EXPECT_EQ(preview["result"]["difference"]["counts"], json({{"add", 1}, {"delete", 2}, {"kept", 0}, {"equal", 0}}));
  const json apply = Run("POST", kBase + "/barcodes/sync?mode=apply", body);
  ASSERT_EQ(apply["state"], "succeeded") << apply;
  EXPECT_EQ(apply["result"]["verified"], true);
  EXPECT_EQ(Run("GET", kBase + "/barcodes")["result"]["barcodes"],
            json::parse(R"([{"plu": 1, "barcodes": ["222", "444"]}])"));
  const json drift = Run("POST", kBase + "/barcodes/drift");
  EXPECT_EQ(drift["result"]["difference"]["counts"]["equal"], 1) << drift;

  // Its snapshot is listed with the goods' and brings the barcodes back.
  const std::string snapshot = apply["result"]["snapshot"];
  EXPECT_EQ(Client().Get(kBase + "/goods/snapshots").body["snapshots"][0]["kind"], "barcodes");
  const json restore = Run("POST", kBase + "/goods/snapshots/" + snapshot + "/restore?mode=apply");
  ASSERT_EQ(restore["state"], "succeeded") << restore;
  EXPECT_EQ(restore["operation"], "barcodes-sync-apply");
  // A PLU's barcodes are a set: the register lists a barcode added again last.
  json now = Run("GET", kBase + "/barcodes")["result"]["barcodes"];
  for (json& item : now) std::sort(item["barcodes"].begin(), item["barcodes"].end());
  EXPECT_EQ(now, json::parse(R"([{"plu": 1, "barcodes": ["111", "222"]}, {"plu": 2, "barcodes": ["333"]}])"));
}

// A barcode moves between items in one apply: what lets it go is written
// before what takes it, since the register refuses a code another item holds.
TEST_F(HubSyncTest, ABarcodeMovesOrSwapsBetweenItemsInOneApply) {
  struct Case {
    const char* what;
    const char* kind;  // "goods" or "barcodes"
    const char* held;  // the upload that sets the register up
    const char* desired;
  };
  const Case cases[] = {
      {"swapped between two PLUs", "barcodes", R"([{"plu": 1, "barcodes": ["111"]}, {"plu": 2, "barcodes": ["222"]}])",
       R"({"barcodes": [{"plu": 1, "barcodes": ["222"]}, {"plu": 2, "barcodes": ["111"]}]})"},
      {"moved to another PLU", "barcodes", R"([{"plu": 1, "barcodes": ["111", "333"]}])",
       R"({"barcodes": [{"plu": 1, "barcodes": ["333"]}, {"plu": 2, "barcodes": ["111"]}]})"},
      {"taken from a PLU whose barcodes go", "barcodes", R"([{"plu": 1, "barcodes": ["111"]}])",
       R"({"barcodes": [{"plu": 2, "barcodes": ["111"]}], "delete_missing": true})"},
      {"taken by an added item from a deleted one", "goods",
       R"([{"plu": 1, "name": "Old", "barcode": "5900000000017", "price": "1.00", "vat": 1}])",
       R"({"goods": [{"plu": 3, "name": "New", "barcode": "5900000000017", "price": "1.00", "vat": 1}],
           "delete_missing": true})"},
      {"taken by a changed item from a deleted one", "goods",
       R"([{"plu": 1, "name": "Old", "barcode": "5900000000017", "price": "1.00", "vat": 1},
           {"plu": 2, "name": "Kept", "price": "2.00", "vat": 1}])",
       R"({"goods": [{"plu": 2, "barcode": "5900000000017"}], "delete_missing": true})"},
      {"swapped between two items", "goods",
       R"([{"plu": 1, "name": "A", "barcode": "5900000000017", "price": "1.00", "vat": 1},
           {"plu": 2, "name": "B", "barcode": "5900000000024", "price": "2.00", "vat": 1}])",
       R"({"goods": [{"plu": 1, "barcode": "5900000000024"}, {"plu": 2, "barcode": "5900000000017"}]})"},
  };
  json registers = json::array();
  for (const Case& c : cases) registers.push_back(Register("till-" + std::to_string(&c - cases)));
  StartHub(registers);
  for (const Case& c : cases) {
    const std::string id = "till-" + std::to_string(&c - cases);
    const std::string base = "/api/v1/registers/" + id;
    for (int plu = 1; plu <= 2 && std::string(c.kind) == "barcodes"; ++plu) {
      RunEmulatorCommand(
          {"add-plu", "--db", Db(id), "--plu", std::to_string(plu), "--name", "Item", "--price", "1.00", "--vat", "1"});
    }
    ASSERT_EQ(Run("POST", base + "/" + c.kind, json({{c.kind, json::parse(c.held)}}).dump())["state"], "succeeded")
        << c.what;
    const json apply = Run("POST", base + "/" + c.kind + "/sync?mode=apply", c.desired);
    EXPECT_EQ(apply["state"], "succeeded") << c.what << ": " << apply;
    EXPECT_EQ(apply["result"]["verified"], true) << c.what;
    // What it read before comes back the same way.
    const json restore =
        Run("POST", base + "/goods/snapshots/" + apply["result"].value("snapshot", "none") + "/restore?mode=apply");
    EXPECT_EQ(restore["state"], "succeeded") << c.what << ": " << restore;
  }
}

// On the known basis a preview reads nothing, and an apply reads by number
// only the items it writes, before and after: three of twenty goods
// changed make three reads, three writes and three reads back.
TEST_F(HubSyncTest, AnApplyOnTheKnownStateReadsByNumberOnlyTheItemsItWrites) {
  if (!ReaderBuilt()) GTEST_SKIP() << "build/bin/varkel-read is not built";
  StartHub(json::array({Register("shop", {"--log"})}));
  std::vector<json> desired;
  for (int plu = 1; plu <= 20; ++plu) {
    AddPlu("shop", plu, "Item " + std::to_string(plu), "1.00");
    desired.push_back(Item(plu, "Item " + std::to_string(plu), plu % 7 == 0 || plu == 20 ? "2.00" : "1.00"));
  }
  ASSERT_EQ(Goods().size(), 20u);  // a whole read-out: the register is known

  size_t mark = EmulatorLog("shop").size();
  const json preview = Run("POST", kBase + "/goods/sync?mode=preview&basis=known", Body(desired));
  ASSERT_EQ(preview["state"], "succeeded") << preview;
  EXPECT_EQ(preview["result"]["basis"], "known");
  EXPECT_EQ(preview["result"]["difference"]["counts"]["change"], 3);
  EXPECT_EQ(RequestsIn(EmulatorLog("shop"), mark), (std::map<std::string, int>{})) << "a preview on it reads nothing";

  mark = EmulatorLog("shop").size();
  const json apply = Run("POST", kBase + "/goods/sync?mode=apply", Body(desired));
  ASSERT_EQ(apply["state"], "succeeded") << apply;
  EXPECT_EQ(apply["result"]["basis"], "known") << "the default while the hub holds a known state";
  EXPECT_EQ(apply["result"]["lines_written"], 3);
  EXPECT_EQ(apply["result"]["items_read_back"], 3);
  EXPECT_EQ(apply["result"]["drift"], json::array());
  EXPECT_EQ(apply["result"]["verified"], true);
  std::map<std::string, int> requests = RequestsIn(EmulatorLog("shop"), mark);
  requests.erase("CntxPLUInit");  // a read's context, whichever way it reads
  EXPECT_EQ(requests, (std::map<std::string, int>{{"PLUIns", 3}, {"PLURead", 6}})) << EmulatorLog("shop").substr(mark);

  const json snapshot = Client().Get(kBase + "/goods/snapshots/" + apply["result"]["snapshot"].get<std::string>()).body;
  EXPECT_EQ(snapshot["items"], 20) << "the snapshot is the register as known and read";
  json now = Goods();
  for (json& item : now) {
    for (const char* field : {"barcode", "fixed_price", "packaging"}) item.erase(field);
  }
  EXPECT_EQ(now, json(desired));
}

TEST_F(HubSyncTest, OnTheKnownStateAWriteTheRegisterDidNotKeepFailsAsVerifyMismatch) {
  if (!ReaderBuilt()) GTEST_SKIP() << "build/bin/varkel-read is not built";
  StartHub(json::array({Register("shop", {"--fault", "PLUIns:1:status=0"})}));
  AddPlu("shop", 1, "Item 1", "1.00");
  AddPlu("shop", 2, "Item 2", "2.00");
  ASSERT_EQ(Goods().size(), 2u);
  const json job = Run("POST", kBase + "/goods/sync?mode=apply&basis=known",
                       Body({Item(1, "Item 1", "1.50"), Item(2, "Item 2", "2.00")}));
  ASSERT_EQ(job["state"], "failed") << job;
  EXPECT_EQ(job["failure"]["kind"], "verify_mismatch");
  EXPECT_EQ(job["result"]["basis"], "known");
  EXPECT_EQ(job["result"]["items_read_back"], 1);
  EXPECT_EQ(job["result"]["mismatch"],
            json::parse(R"([{"plu": 1, "fields": [{"field": "price", "old": "1.00", "new": "1.50"}]}])"));
}

// Changed behind the hub's back: an item the apply writes is caught by its
// read before the write, and its difference taken from what was read; one
// it does not write is neither read nor touched, and the next sync on the
// register names it.
TEST_F(HubSyncTest, AnItemChangedBehindTheHubsBackIsDriftWhenReadAndUntouchedOtherwise) {
  if (!ReaderBuilt()) GTEST_SKIP() << "build/bin/varkel-read is not built";
  StartHub(json::array({Register("shop")}));
  for (int plu = 1; plu <= 3; ++plu) AddPlu("shop", plu, "Item " + std::to_string(plu), std::to_string(plu) + ".00");
  ASSERT_EQ(Goods().size(), 3u);
  AddPlu("shop", 2, "Item 2", "2.20");
  AddPlu("shop", 3, "Item 3", "3.30");

  const std::vector<json> desired({Item(1, "Item 1", "1.50"), Item(2, "Item 2", "2.50"), Item(3, "Item 3", "3.00")});
  const json apply = Run("POST", kBase + "/goods/sync?mode=apply", Body(desired));
  ASSERT_EQ(apply["state"], "succeeded") << apply;
  EXPECT_EQ(apply["result"]["basis"], "known");
  ASSERT_EQ(apply["result"]["drift"].size(), 1u) << apply["result"];
  EXPECT_EQ(apply["result"]["drift"][0]["plu"], 2);
  EXPECT_EQ(apply["result"]["drift"][0]["known"]["price"], "2.00");
  EXPECT_EQ(apply["result"]["drift"][0]["read"]["price"], "2.20");
  EXPECT_EQ(apply["result"]["difference"]["change"][1],
            json::parse(R"({"plu": 2, "fields": [{"field": "price", "old": "2.20", "new": "2.50"},
                       {"field": "whole_quantities", "old": null, "new": false, "read_back": false}]})"));
  EXPECT_EQ(apply["result"]["difference"]["equal"], json::array({3})) << "as known";

  const json check = Run("POST", kBase + "/goods/sync?mode=preview&basis=register", Body(desired));
  ASSERT_EQ(check["state"], "succeeded") << check;
  EXPECT_EQ(check["result"]["basis"], "register");
  ASSERT_EQ(check["result"]["drift"].size(), 1u) << check["result"];
  EXPECT_EQ(check["result"]["drift"][0]["plu"], 3);
  EXPECT_EQ(check["result"]["drift"][0]["read"]["price"], "3.30");
  EXPECT_EQ(check["result"]["difference"]["change"],
            json::parse(R"([{"plu": 3, "fields": [{"field": "price", "old": "3.30", "new": "3.00"},
                       {"field": "whole_quantities", "old": null, "new": false, "read_back": false}]}])"));
}

// The hub killed while an apply on the known state writes: the job is never
// reported verified, the state it left is not taken as known, and the
// snapshot its reads by number made brings the price list back.
TEST_F(HubSyncTest, AHubKilledInAnApplyOnTheKnownStateNeverVerifiesItAndItsSnapshotRestores) {
  if (!ReaderBuilt()) GTEST_SKIP() << "build/bin/varkel-read is not built";
  StartHub(json::array({Slow("shop", 150)}));
  const std::vector<json> desired = ThirtyAtOneToBeTwo();
  const std::string before = PriceListFile();
  const Answer queued = Client().Post(kBase + "/goods/sync?mode=apply&basis=known", Body(desired));
  ASSERT_EQ(queued.status, 202) << queued.raw;
  ASSERT_TRUE(UntilPartTaken()) << "the upload never began";
  hub_->Kill();
  ASSERT_NE(RunEmulatorCommand({"dump", "--db", Db("shop")}).find("price=1.00"), std::string::npos)
      << "the kill came after the whole upload";

  StartHub(json::array({Register("shop")}));
  const json job = Client().Finish(queued.location);
  EXPECT_EQ(job["state"], "failed") << job;
  EXPECT_EQ(job["failure"]["kind"], "interrupted") << job;
  EXPECT_FALSE(job["result"].is_object() && job["result"].value("verified", false)) << job;
  const Answer known = Client().Post(kBase + "/goods/sync?mode=preview&basis=known", Body(desired));
  EXPECT_EQ(known.status, 409) << "the write cut short left no known state: " << known.raw;
  const json preview = Run("POST", kBase + "/goods/sync?mode=preview", Body(desired));
  EXPECT_EQ(preview["result"]["basis"], "register");
  EXPECT_GT(preview["result"]["difference"]["counts"]["change"].get<int>(), 0) << "the register took every line";

  const Answer snapshots = Client().Get(kBase + "/goods/snapshots");
  ASSERT_EQ(snapshots.body["snapshots"].size(), 1u) << snapshots.raw;
  const std::string snapshot = snapshots.body["snapshots"][0]["id"];
  const json restore = Run("POST", kBase + "/goods/snapshots/" + snapshot + "/restore?mode=apply&basis=known");
  ASSERT_EQ(restore["state"], "succeeded") << restore;
  EXPECT_EQ(restore["result"]["basis"], "known");
  EXPECT_EQ(restore["result"]["verified"], true);
  EXPECT_EQ(PriceListFile(), before);
}

// A field the desired item does not name stays as the register holds it;
// "" or null clears it.
TEST_F(HubSyncTest, AFieldLeftOutStaysAsItWas) {
  StartHub(json::array({Register("shop")}));
  RunEmulatorCommand({"add-plu", "--db", Db("shop"), "--plu", "1", "--name", "Chleb", "--price", "4.20", "--barcode",
                      "5900000000017", "--group", "3", "--vat", "2", "--fixed-price", "1", "--packaging", "4"});
  const std::string body = R"({"goods": [{"plu": 1, "price": "4.50"}]})";
  const json preview = Run("POST", kBase + "/goods/sync?mode=preview", body);
  ASSERT_EQ(preview["state"], "succeeded") << preview;
  json fields = json::array();
  for (const json& f : preview["result"]["difference"]["change"][0]["fields"]) fields.push_back(f["field"]);
  EXPECT_EQ(fields, json::parse(R"(["price", "whole_quantities"])")) << "every field the write changes, no other";
  const json apply = Run("POST", kBase + "/goods/sync?mode=apply", body);
  ASSERT_EQ(apply["state"], "succeeded") << apply;
  EXPECT_EQ(Goods(), json::parse(R"([{"plu": 1, "name": "Chleb", "barcode": "5900000000017", "price": "4.50",
      "fixed_price": true, "group": 3, "vat": 2, "packaging": 4}])"));

  const json cleared =
      Run("POST", kBase + "/goods/sync?mode=apply", R"({"goods": [{"plu": 1, "barcode": "", "group": null}]})");
  ASSERT_EQ(cleared["state"], "succeeded") << cleared;
  EXPECT_EQ(Goods(), json::parse(R"([{"plu": 1, "name": "Chleb", "barcode": "", "price": "4.50",
      "fixed_price": true, "group": 0, "vat": 2, "packaging": 4}])"));
}

// The quantity kind is written but never read back: the hub compares it
// with what it last wrote, by any route. Changed by a plain upload through
// the hub, or by a sync that left it out, the register must end holding
// what the last sync asked for when that sync says verified.
TEST_F(HubSyncTest, VerifiedMeansTheRegisterHoldsTheQuantityKind) {
  StartHub(json::array({Register("upload"), Register("left-out")}));
  for (const std::string id : {"upload", "left-out"}) {
    const std::string base = "/api/v1/registers/" + id;
    const auto whole = [](const std::string& price) {
      json item = Item(1, "Item 1", price);
      item["whole_quantities"] = true;
      return item;
    };
    ASSERT_EQ(Run("POST", base + "/goods/sync?mode=apply", Body({whole("1.00")}))["state"], "succeeded") << id;
    ASSERT_EQ(Held(id, 1, "quantity_format"), "0") << id;
    // Then a write whose line does not name the quantity kind.
    std::string price = "1.00";
    if (id == "upload") {
      // A plain upload through the hub: its empty field writes fractional.
      ASSERT_EQ(Run("POST", base + "/goods", json({{"goods", {Item(1, "Item 1", price)}}}).dump())["state"],
                "succeeded");
      EXPECT_EQ(Held(id, 1, "quantity_format"), "3");
    } else {
      // A sync of a new price that leaves the quantity kind out.
      price = "2.00";
      const json sync = Run("POST", base + "/goods/sync?mode=apply", Body({Item(1, "Item 1", price)}));
      ASSERT_EQ(sync["state"], "succeeded") << sync;
    }
    const json again = Run("POST", base + "/goods/sync?mode=apply", Body({whole(price)}));
    ASSERT_EQ(again["state"], "succeeded") << again;
    EXPECT_EQ(again["result"]["verified"], true);
    EXPECT_EQ(Held(id, 1, "quantity_format"), "0") << id << ": verified, yet the register holds otherwise: " << again;
  }
}

// No line carries the minimum quantity: every goods write sets it to 0. A
// preview warns of it for an item the hub did not write last, and a
// restore does not claim to bring it back.
TEST_F(HubSyncTest, AWriteWarnsOfTheMinimumQuantityItResetsAndARestoreClaimsOnlyWhatItRestores) {
  StartHub(json::array({Register("shop")}));
  RunEmulatorCommand({"add-plu", "--db", Db("shop"), "--plu", "1", "--name", "Ser", "--price", "9.00", "--min-quantity",
                      "1.5", "--discount-flag", "1", "--vat", "1", "--group", "1"});
  const std::string body = R"({"goods": [{"plu": 1, "price": "9.50"}]})";
  const json preview = Run("POST", kBase + "/goods/sync?mode=preview", body);
  ASSERT_EQ(preview["state"], "succeeded") << preview;
  const json warnings = preview["result"]["difference"].value("warnings", json::array());
  ASSERT_EQ(warnings.size(), 1u) << preview;
  EXPECT_EQ(warnings[0]["plu"], 1);
  EXPECT_EQ(warnings[0]["resets"]["min_quantity"], "0");
  EXPECT_EQ(preview["result"]["difference"]["fields"]["reset_by_write"].count("notebook_flag"), 1u);

  const json apply = Run("POST", kBase + "/goods/sync?mode=apply", body);
  ASSERT_EQ(apply["state"], "succeeded") << apply;
  EXPECT_EQ(Held("shop", 1, "min_quantity"), "0");
  EXPECT_EQ(Held("shop", 1, "discount_flag"), "0");
  // Written by the hub last: nothing more to warn of.
  const json next = Run("POST", kBase + "/goods/sync?mode=preview", R"({"goods": [{"plu": 1, "price": "9.90"}]})");
  EXPECT_EQ(next["result"]["difference"]["warnings"], json::array()) << next;

  const json restore =
      Run("POST", kBase + "/goods/snapshots/" + apply["result"]["snapshot"].get<std::string>() + "/restore?mode=apply");
  ASSERT_EQ(restore["state"], "succeeded") << restore;
  EXPECT_EQ(restore["result"]["verified"], true);
  EXPECT_EQ(Held("shop", 1, "price"), "9.00");
  EXPECT_EQ(restore["result"]["not_restored"], json::parse(R"({"fields": ["discount", "discount_flag",
      "min_quantity", "notebook_flag", "unit"], "whole_quantities": [1]})"))
      << "the snapshot never held them: " << restore;
  EXPECT_EQ(Held("shop", 1, "min_quantity"), "0") << "as the restore says";
}

// The register deletes an item's barcodes with it: an apply that deletes
// items keeps their barcodes in its snapshot, and its restore puts them back.
TEST_F(HubSyncTest, TheBarcodesOfADeletedItemComeBackWithItsRestore) {
  StartHub(json::array({Register("shop")}));
  AddPlu("shop", 1, "Item 1", "1.00");
  AddPlu("shop", 5, "Item 5", "5.00");
  RunEmulatorCommand(
      {"add-barcode", "--db", Db("shop"), "--plu", "5", "--barcode", "5900000000055", "--barcode", "5900000000056"});
  RunEmulatorCommand({"add-barcode", "--db", Db("shop"), "--plu", "1", "--barcode", "5900000000011"});
  const json apply = Run("POST", kBase + "/goods/sync?mode=apply", Body({Item(1, "Item 1", "1.00")}, true));
  ASSERT_EQ(apply["state"], "succeeded") << apply;
  ASSERT_EQ(apply["result"]["difference"]["counts"]["delete"], 1);
  EXPECT_EQ(Run("GET", kBase + "/barcodes")["result"]["barcodes"],
            json::parse(R"([{"plu": 1, "barcodes": ["5900000000011"]}])"))
      << "gone with their item";
  const std::string snapshot = apply["result"]["snapshot"];
  const Answer kept = Client().Get(kBase + "/goods/snapshots/" + snapshot);
  EXPECT_EQ(kept.body.value("kept", json::object()).value("barcodes", json()),
            json::parse(R"([{"plu": 5, "barcodes": ["5900000000055", "5900000000056"]}])"))
      << kept.raw;

  const json restore = Run("POST", kBase + "/goods/snapshots/" + snapshot + "/restore?mode=apply");
  ASSERT_EQ(restore["state"], "succeeded") << restore;
  EXPECT_EQ(restore["result"]["verified"], true);
  EXPECT_EQ(restore["result"].value("barcodes_restored", json::object()).value("verified", false), true);
  json now = Run("GET", kBase + "/barcodes")["result"]["barcodes"];
  for (json& item : now) std::sort(item["barcodes"].begin(), item["barcodes"].end());
  EXPECT_EQ(now, json::parse(R"([{"plu": 1, "barcodes": ["5900000000011"]},
      {"plu": 5, "barcodes": ["5900000000055", "5900000000056"]}])"));
}

TEST_F(HubSyncTest, RequestsThatCannotBeADesiredStateAreRefusedAtOnce) {
  StartHub(json::array({Register("shop")}));
  struct Case {
    std::string target;
    std::string body;
    int status;
    std::string code;
  };
  const Case cases[] = {
      {"/goods/sync", Body({Item(1, "A", "1")}), 400, "bad_request"},
      {"/goods/sync?mode=later", Body({Item(1, "A", "1")}), 400, "bad_request"},
      {"/goods/sync?mode=apply", R"({"goods": [{"plu": 1, "delete": true}]})", 400, "bad_request"},
      {"/goods/sync?mode=apply", R"({"goods": [], "delete_missing": "yes"})", 400, "bad_request"},
      {"/goods/sync?mode=apply", Body({Item(9, "A", "1"), Item(5, "B", "1"), Item(9, "C", "1"), Item(5, "D", "1")}),
       422, "duplicate_items"},
      {"/goods/sync?mode=apply", Body({Item(1, "A\x01", "1")}), 422, "unfaithful_field"},
      // A price is no text: an empty one would be written as 0.00 and never
      // read back equal.
      {"/goods/sync?mode=apply", Body({Item(1, "A", "")}), 422, "unfaithful_field"},
      {"/goods/sync?mode=preview", Body({Item(1, "A", "")}), 422, "unfaithful_field"},
      {"/barcodes/sync?mode=apply", R"({"barcodes": [{"plu": 2, "barcodes": ["1"]}, {"plu": 2, "barcodes": ["2"]}]})",
       422, "duplicate_items"},
      {"/barcodes/drift", "", 409, "no_desired_state"},
      {"/goods/sync?mode=preview&basis=later", Body({Item(1, "A", "1")}), 400, "bad_request"},
      {"/goods/sync?mode=preview&basis=known", Body({Item(1, "A", "1")}), 409, "no_known_state"},
      {"/barcodes/sync?mode=apply&basis=known", R"({"barcodes": []})", 409, "no_known_state"},
      {"/goods/snapshots/snap-none/restore?mode=apply", "", 404, "unknown_snapshot"},
  };
  for (const Case& c : cases) {
    const Answer a = Client().Post(kBase + c.target, c.body);
    EXPECT_EQ(a.status, c.status) << c.target << " " << a.raw;
    EXPECT_EQ(a.body["error"]["code"], c.code) << c.target << " " << a.raw;
    if (c.code == "duplicate_items" && c.target.find("goods") != std::string::npos) {
      EXPECT_EQ(a.body["error"]["details"], json::parse(R"({"plu": [5, 9]})"));
    }
  }
  EXPECT_EQ(Client().Get("/api/v1/jobs").body["jobs"], json::array()) << "no job was made";
}

TEST_F(HubSyncTest, AGoodsExchangeFileIsADesiredStateToo) {
  StartHub(json::array({Register("shop")}));
  AddPlu("shop", 1, "Item 1", "1.00");
  AddPlu("shop", 2, "Item 2", "2.00");
  const std::string file = "\"1\",\"Item 1\",\"\",\"1.50\",\"\",\"\",\"0\",\"\",\"1\",\"1\",\"0\",\"\"\r\n";
  const json job = Run("POST", kBase + "/goods/sync?mode=apply&delete_missing=true", file, "text/plain");
  ASSERT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(job["result"]["difference"]["counts"],
            json({{"add", 0}, {"change", 1}, {"delete", 1}, {"kept", 0}, {"equal", 0}}));
  EXPECT_EQ(Goods(), json::array({{{"plu", 1},
                                   {"name", "Item 1"},
                                   {"barcode", ""},
                                   {"price", "1.50"},
                                   {"fixed_price", false},
                                   {"group", 1},
                                   {"vat", 1},
                                   {"packaging", 0}}}));
}

}  // namespace
}  // namespace varkel::testkit
