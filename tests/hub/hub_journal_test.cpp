// The hub's word across its lives, end to end: a real varkel-hub killed
// outright with a command running and one queued, then started again on the
// same state directory; and idempotency keys over HTTP.
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

// Two different bodies for the same endpoint, so that a key can be repeated both with its own
// request and with another one.
constexpr char kTwoGoods[] = R"({"goods": [{"plu": 1, "name": "A"}, {"plu": 2, "name": "B"}]})";
constexpr char kOtherGoods[] = R"({"goods": [{"plu": 3, "name": "C"}]})";

class HubJournalTest : public HubTest {
 protected:
  // The value goes into the header exactly as given. Quotes belong to it, so a quoted key must be
  // passed with its quotes, and a malformed one reaches the hub unchanged.
  static std::multimap<std::string, std::string> Key(const std::string& value) { return {{"Idempotency-Key", value}}; }
};

// At the kill there is one finished read, one running upload and one queued read. The next life
// must answer them in three different ways, so the order of the steps before the kill matters.
TEST_F(HubJournalTest, AKilledHubsJobsAnswerInItsNextLife) {
  const json registers = json::array({Slow("shop", 1000)});
  StartHub(registers);
  ASSERT_EQ(Run("POST", "/api/v1/registers/shop/goods", kOtherGoods)["state"], "succeeded");
  const json done = Run("GET", "/api/v1/registers/shop/goods");
  ASSERT_EQ(done["state"], "succeeded");
  // Fetched before the kill, so that its raw bytes can be compared with what the next life serves
  // under the same path.
  const Answer file = Client().Get(done["exchange_file"].get<std::string>());
  const Answer running = Client().Post("/api/v1/registers/shop/goods", kTwoGoods);
  // Without this wait the kill could find the upload still queued, and a queued job is expected to
  // run in the next life instead of ending as interrupted.
  UntilRunning(running.location);
  const Answer queued = Client().Get("/api/v1/registers/shop/goods");
  ASSERT_EQ(queued.status, 202);
  hub_->Kill();

  StartHub(registers);
  const Answer before = Client().Get(done["location"].get<std::string>());
  EXPECT_EQ(before.status, 200);
  EXPECT_EQ(before.body, done);
  EXPECT_EQ(Client().Get(done["exchange_file"].get<std::string>()).raw, file.raw);
  // The upload that was running is closed as failed. The read queued behind it had not started, so
  // it runs to its end under its old id.
  const json interrupted = Client().Get(running.location).body;
  EXPECT_EQ(interrupted["state"], "failed");
  EXPECT_EQ(interrupted["failure"]["kind"], "interrupted");
  EXPECT_EQ(interrupted["failure"]["status"], 500);
  const json read = Client().Finish(queued.location);
  EXPECT_EQ(read["state"], "succeeded");
  EXPECT_EQ(read["id"], queued.body["id"]);
  // A job created after the restart must get a fresh id, not one that a job from the earlier life
  // already holds.
  const Answer next = Client().Get("/api/v1/registers/shop/sales");
  ASSERT_EQ(next.status, 202);
  for (const auto& id : {done["id"], running.body["id"], queued.body["id"]}) EXPECT_NE(next.body["id"], id);
  Client().Finish(next.location);
  // The shop has five jobs by now: two from before the upload, the interrupted upload, the queued
  // read and this sales read. A limit of 3 must give the newest three, newest first.
  const Answer list = Client().Get("/api/v1/jobs?limit=3&register=shop");
  ASSERT_EQ(list.status, 200) << list.raw;
  ASSERT_EQ(list.body["jobs"].size(), 3u);
  EXPECT_EQ(list.body["jobs"][0]["id"], next.body["id"]);
  EXPECT_EQ(list.body["jobs"][1]["id"], queued.body["id"]);
  EXPECT_EQ(list.body["jobs"][2]["id"], running.body["id"]);
  // A register name that matches no job gives an empty list, not an error.
  EXPECT_EQ(Client().Get("/api/v1/jobs?register=other").body["jobs"], json::array());
  EXPECT_EQ(Client().Get("/api/v1/jobs?limit=501").status, 400);
  EXPECT_EQ(Client().Get("/api/v1/jobs?limit=0").status, 400);
}

TEST_F(HubJournalTest, ASecondHubOnTheSameStateIsRefused) {
  StartHub(json::array({Register("shop")}));
  std::string said;
  // Only the state directory is shared. The second hub has a working directory of its own and no
  // registers, so neither can be the cause of the refusal.
  const json settings = {{"state_dir", dir_.Path("hub") + "/state"}, {"registers", json::array()}};
  EXPECT_EQ(RunHubExpectingExit(settings, dir_.Path("second"), said), 1);
  EXPECT_NE(said.find("in use by another varkel-hub"), std::string::npos) << said;
  EXPECT_EQ(Client().Get("/api/v1/registers").status, 200);
}

// A journal deleted under a running hub is noticed: health says so and new
// jobs are refused, rather than recorded in a file no later start finds.
TEST_F(HubJournalTest, AJournalDeletedUnderTheHubIsNoticed) {
  StartHub(json::array({Register("shop")}));
  ASSERT_EQ(Run("GET", "/api/v1/registers/shop/sales")["state"], "succeeded");
  ASSERT_EQ(Client().Get("/api/v1/health").status, 200);
  const std::string journal = dir_.Path("hub") + "/state/journal.db";
  std::filesystem::remove(journal);
  std::filesystem::remove(journal + "-wal");
  const Answer health = Client().Get("/api/v1/health");
  EXPECT_EQ(health.status, 503) << health.raw;
  EXPECT_EQ(health.body, json::parse(R"({"status": "unavailable", "journal": "gone or replaced"})"));
  const Answer refused =
      Client().Post("/api/v1/registers/shop/goods", kTwoGoods, "application/json", Key("\"after-the-rm\""));
  EXPECT_EQ(refused.status, 503) << refused.raw;
  EXPECT_EQ(refused.body["error"]["code"], "journal_unavailable");
  EXPECT_NE(refused.body["error"]["message"].get<std::string>().find("gone or was replaced"), std::string::npos);
}

// The hub's files are its user's alone, whatever umask it is started with;
// a state folder that others may write in is refused at the start, saying
// why, and left as it is.
TEST_F(HubJournalTest, TheStateIsTheHubsAlone) {
  const mode_t umask_before = ::umask(0);
  StartHub(json::array({Register("shop")}));
  ::umask(umask_before);
  ASSERT_EQ(Run("GET", "/api/v1/registers/shop/sales")["state"], "succeeded");
  const std::string state = dir_.Path("hub") + "/state";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(state)) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << entry.path() << " is open to others";
  }
  ASSERT_EQ(hub_->Stop(), 0);

  const std::string open = dir_.Path("open-state");
  std::filesystem::create_directories(open);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  std::string said;
  const json settings = {{"state_dir", open}, {"registers", json::array()}};
  EXPECT_EQ(RunHubExpectingExit(settings, dir_.Path("second"), said), 1);
  EXPECT_NE(said.find("open to other users: every user may write in it (mode 0777)"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(open + "/journal.db"));
}

TEST_F(HubJournalTest, AnIdempotencyKeyRunsACommandOnce) {
  const json registers = json::array({Slow("shop", 500)});
  StartHub(registers);
  const auto key = Key("\"order-17\"");
  const Answer first = Client().Post("/api/v1/registers/shop/goods", kTwoGoods, "application/json", key);
  ASSERT_EQ(first.status, 202) << first.raw;
  // A 202 means that the request created a job and a 200 that an existing one was found. The count
  // of created jobs further down relies on this difference.
  const Answer again = Client().Post("/api/v1/registers/shop/goods", kTwoGoods, "application/json", key);
  EXPECT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["id"], first.body["id"]);
  EXPECT_EQ(again.location, first.location);
  // The added wait query does not make this another request: the same job comes back, now
  // finished.
  const Answer waited = Client().Post("/api/v1/registers/shop/goods?wait=60", kTwoGoods, "application/json", key);
  EXPECT_EQ(waited.status, 200) << waited.raw;
  EXPECT_EQ(waited.body["state"], "succeeded");
  EXPECT_EQ(waited.body["id"], first.body["id"]);

  const Answer other = Client().Post("/api/v1/registers/shop/goods", kOtherGoods, "application/json", key);
  EXPECT_EQ(other.status, 422) << other.raw;
  EXPECT_EQ(other.body["error"]["code"], "idempotency_key_reused");
  // The path is the same but the method is not, so a key is bound to more than the path and body.
  const Answer elsewhere = Client().Get("/api/v1/registers/shop/goods", key);
  EXPECT_EQ(elsewhere.status, 422) << elsewhere.raw;
  // In order: empty, a space outside quotes, a quote left open, nothing between the quotes, and
  // bytes outside ASCII.
  for (const char* bad : {"", "two words", "\"unended", "\"\"", "z\xc3\xb3\xc5\x82w"}) {
    const Answer refused = Client().Get("/api/v1/registers/shop/goods", Key(bad));
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.body["error"]["code"], "bad_idempotency_key") << bad;
  }

  // Many callers with one new key at once: one job.
  const int port = hub_->Port();
  std::vector<std::future<Answer>> callers;
  for (int i = 0; i < 6; ++i) {
    // The async policy gives each caller its own thread. A deferred call would run only at get(),
    // one after another, and nothing would compete for the key.
    callers.push_back(std::async(std::launch::async, [port] {
      return HubClient(port).Get("/api/v1/registers/shop/sales", {{"Idempotency-Key", "sales:2026-12-14"}});
    }));
  }
  std::set<std::string> ids;
  int created = 0;
  for (auto& c : callers) {
    const Answer a = c.get();
    // A body without an id adds an empty string. Six failures alike would therefore still leave
    // one entry in the set, which is why the 202 answers are counted too.
    ids.insert(a.body.value("id", ""));
    created += a.status == 202 ? 1 : 0;
  }
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(created, 1);

  // A key outlives the hub's life, as its job does.
  ASSERT_EQ(hub_->Stop(), 0);
  StartHub(registers);
  const Answer later = Client().Post("/api/v1/registers/shop/goods", kTwoGoods, "application/json", key);
  EXPECT_EQ(later.status, 200) << later.raw;
  EXPECT_EQ(later.body["id"], first.body["id"]);
  // The two jobs are the upload and the sales read; the repeats and the refused requests added
  // none.
  EXPECT_EQ(Client().Get("/api/v1/jobs?register=shop").body["jobs"].size(), 2u) << "a repeated key made a job";
}

}  // namespace
}  // namespace varkel::testkit
