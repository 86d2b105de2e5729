// How far a long job has come, as its resource tells it while it runs: an
// upload's lines sent of its lines, a read-out's items read, a sync's step.
#include <thread>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

using HubProgressTest = HubTest;

json Goods(int count, const std::string& price) {
  json goods = json::array();
  for (int plu = 1; plu <= count; ++plu) {
    goods.push_back(
        {{"plu", plu}, {"name", "Item " + std::to_string(plu)}, {"price", price}, {"vat", 1}, {"group", 1}});
  }
  return goods;
}

// The job's progress in each answer while it ran (polled at most `polls`
// times), and the job once finished.
struct Followed {
  std::vector<json> running;
  json finished;
};
Followed Follow(HubClient& client, const std::string& location, int polls = 20000) {
  Followed followed;
  for (int i = 0; i < polls; ++i) {
    const json job = client.Get(location).body;
    if (job["state"] != "running" && job["state"] != "queued") {
      followed.finished = job;
      return followed;
    }
    if (job["state"] == "running") followed.running.push_back(job["progress"]);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << location << " did not finish within " << polls << " polls";
  return followed;
}

// The counts a run's progress showed, once it was known: each never below
// the one before nor past the total, of one unit and total.
std::vector<long long> Counts(const std::vector<json>& progress, const std::string& unit, const json& total) {
  std::vector<long long> counts;
  for (const json& p : progress) {
    if (!p.is_object() || p["known"] != true) {
      EXPECT_TRUE(counts.empty()) << "the progress was known, then not: " << p;
      continue;
    }
    EXPECT_EQ(p["unit"], unit) << p;
    EXPECT_EQ(p["total"], total) << p;
    EXPECT_TRUE(p["elapsed_ms"].is_number_integer()) << p;
    const long long done = p["done"];
    if (!counts.empty()) {
      EXPECT_GE(done, counts.back()) << "the count fell";
    }
    if (total.is_number()) {
      EXPECT_LE(done, total.get<long long>()) << "the count passed its total";
    }
    counts.push_back(done);
  }
  return counts;
}

// Each write answered later than the hub reads a run's log again
// (kProgressInterval), so that every count is seen while the job runs.
constexpr int kSlowWriteMs = 600;

TEST_F(HubProgressTest, AnUploadsLinesSentRiseToItsLineCount) {
  StartHub(json::array({Slow("shop", kSlowWriteMs)}));
  const Answer queued = Client().Post("/api/v1/registers/shop/goods", json({{"goods", Goods(5, "1.00")}}).dump());
  ASSERT_EQ(queued.status, 202) << queued.raw;
  EXPECT_EQ(queued.body["progress"], nullptr) << "a queued job has no progress yet";

  const Followed followed = Follow(Client(), queued.location);
  EXPECT_EQ(followed.finished["state"], "succeeded") << followed.finished;
  EXPECT_EQ(followed.finished["progress"], nullptr) << "a finished job tells its result instead";
  const std::vector<long long> counts = Counts(followed.running, "lines", 5);
  ASSERT_FALSE(counts.empty()) << "no progress was ever known while it ran";
  EXPECT_LT(counts.front(), counts.back()) << "the progress never rose";
  // The last line is sent, then answered late: the count reaches the total
  // while the job still runs.
  EXPECT_EQ(counts.back(), 5);
}

TEST_F(HubProgressTest, AReadOutCountsItsItemsOfTheKnownStatesCount) {
  StartHub(json::array({Register("shop", {"--fault", "PLURead:*:delay=150"})}));
  ASSERT_EQ(Run("POST", "/api/v1/registers/shop/goods", json({{"goods", Goods(8, "1.00")}}).dump())["state"],
            "succeeded");

  // The first whole read has no total to go by; once it is known, the next
  // read's total is the count it left, as an estimate.
  for (const json& total : {json(nullptr), json(8)}) {
    const Answer queued = Client().Get("/api/v1/registers/shop/goods");
    ASSERT_EQ(queued.status, 202) << queued.raw;
    const Followed followed = Follow(Client(), queued.location);
    EXPECT_EQ(followed.finished["state"], "succeeded") << followed.finished;
    const std::vector<long long> counts = Counts(followed.running, "items", total);
    ASSERT_FALSE(counts.empty()) << "no progress was ever known while it ran";
    EXPECT_LT(counts.front(), counts.back()) << "the progress never rose";
    EXPECT_LE(counts.back(), 8);
    for (const json& p : followed.running) {
      if (p.is_object() && p["known"] == true) {
        EXPECT_EQ(p["estimated"], !total.is_null()) << p;
      }
    }
  }
}

TEST_F(HubProgressTest, ASyncTellsTheStepItIsIn) {
  StartHub(json::array({Slow("shop", kSlowWriteMs)}));
  ASSERT_EQ(Run("POST", "/api/v1/registers/shop/goods", json({{"goods", Goods(4, "1.00")}}).dump())["state"],
            "succeeded");
  const Answer queued = Client().Post("/api/v1/registers/shop/goods/sync?mode=apply",
                                      json({{"goods", Goods(4, "2.00")}, {"delete_missing", false}}).dump());
  ASSERT_EQ(queued.status, 202) << queued.raw;
  const Followed followed = Follow(Client(), queued.location);
  EXPECT_EQ(followed.finished["state"], "succeeded") << followed.finished;

  std::vector<json> upload;
  int last_step = 0;
  for (const json& p : followed.running) {
    if (!p.is_object()) continue;
    ASSERT_TRUE(p["step"].is_number_integer()) << p;
    EXPECT_GE(p["step"].get<int>(), last_step) << "the steps went back";
    last_step = p["step"];
    if (p["step_operation"] == "goods-upload") upload.push_back(p);
  }
  ASSERT_FALSE(upload.empty()) << "the apply's upload was never seen";
  EXPECT_GE(upload.front()["step"].get<int>(), 2) << "the upload came first";
  const std::vector<long long> counts = Counts(upload, "lines", 4);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), 4);
}

}  // namespace
}  // namespace varkel::testkit
