// Who may call the hub, and what a request can reach.
#include <asio.hpp>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

constexpr char kToken[] = "s3cret-token-0123456789";

class HubSecurityTest : public HubTest {
 protected:
  // till-1 and till-2 are the shop's, till-3 the back office's; the erp
  // may read and change the shop's goods, the writer may only write goods
  // to till-1, the auditor may read every register. till-2 may answer each
  // goods write `slow_ms` late.
  void StartShop(int slow_ms = 0) {
    StartHub(json::array(
                 {Register("till-1"), slow_ms > 0 ? Slow("till-2", slow_ms) : Register("till-2"), Register("till-3")}),
             {{"listen", "0.0.0.0:0"},
              {"token", kToken},
              {"groups", {{"shop-12", {"till-1", "till-2"}}, {"back-office", {"till-3"}}}},
              {"tokens", json::parse(R"([
                {"name": "erp", "token": "erp-token-0123456789", "registers": ["shop-12/*"],
                 "operations": ["read", "goods"]},
                {"name": "writer", "token": "writer-token-0123456789", "registers": ["till-1"],
                 "operations": ["goods"]},
                {"name": "auditor", "token": "auditor-token-012345", "registers": ["*"], "operations": ["read"]}])")}});
  }
  HubClient As(const char* token) { return HubClient(hub_->Port(), token); }
  // The rollouts the hub holds, as every right sees them.
  size_t Rollouts() { return Client().Get("/api/v1/rollouts").body["rollouts"].size(); }
};

constexpr char kErp[] = "erp-token-0123456789";
constexpr char kWriter[] = "writer-token-0123456789";
constexpr char kAuditor[] = "auditor-token-012345";
constexpr char kGoods[] = R"({"goods": [{"plu": 1, "name": "Chleb", "price": "4.20", "vat": 1}]})";

Answer Send(HubClient& client, const std::string& method, const std::string& target, const std::string& body = "",
            const std::string& type = "application/json", const std::multimap<std::string, std::string>& headers = {}) {
  if (method == "GET") return client.Get(target, headers);
  if (method == "DELETE") return client.Delete(target);
  return client.Post(target, body, type, headers);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(HubSecurityTest, WithoutATokenTheHubListensOnLoopbackOnly) {
  std::string said;
  EXPECT_EQ(RunHubExpectingExit({{"listen", "0.0.0.0:0"}}, dir_.Path("open"), said), 1);
  EXPECT_NE(said.find("loopback"), std::string::npos) << said;
}

TEST_F(HubSecurityTest, WithATokenEveryApiRequestCarriesIt) {
  StartHub(json::array({Register("shop")}), {{"token", kToken}, {"listen", "0.0.0.0:0"}});
  EXPECT_EQ(Client().Get("/api/v1/registers").status, 200);
  HubClient stranger(hub_->Port());
  for (const char* target : {"/api/v1/registers", "/api/v1/registers/shop/goods", "/api/v1/openapi.json"}) {
    const Answer a = stranger.Get(target);
    EXPECT_EQ(a.status, 401) << target;
    EXPECT_EQ(a.header("WWW-Authenticate"), "Bearer");
  }
  HubClient wrong(hub_->Port(), std::string(kToken) + "x");
  EXPECT_EQ(wrong.Post("/api/v1/registers/shop/goods", R"({"goods": []})").status, 401);
  // The page holds no data and asks for the token itself.
  httplib::Client page("127.0.0.1", hub_->Port());
  EXPECT_EQ(page.Get("/")->status, 200);
}

TEST_F(HubSecurityTest, OnlyLoopbackNamesAndNamedOriginsAreServed) {
  StartHub(json::array({Register("shop")}), {{"allowed_origins", {"https://shop.example"}}});
  // A page that rebinds its own name to 127.0.0.1 gets nothing.
  EXPECT_EQ(Client().Get("/api/v1/registers", {{"Host", "evil.example"}}).status, 403);
  const Answer foreign = Client().Post("/api/v1/registers/shop/goods", R"({"goods": [{"plu": 1, "name": "A"}]})",
                                       "application/json", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body["error"]["code"], "origin_not_allowed");
  EXPECT_EQ(foreign.header("Access-Control-Allow-Origin"), "");

  const Answer named = Client().Get("/api/v1/registers", {{"Origin", "https://shop.example"}});
  EXPECT_EQ(named.status, 200);
  EXPECT_EQ(named.header("Access-Control-Allow-Origin"), "https://shop.example");
  const Answer preflight = Client().Options(
      "/api/v1/registers/shop/goods", {{"Origin", "https://shop.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_NE(preflight.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
  EXPECT_EQ(Client().Options("/api/v1/registers", {{"Origin", "https://evil.example"}}).status, 403);
  // The hub's own page is same-origin.
  EXPECT_EQ(Client().Get("/api/v1/registers", {{"Origin", "http://127.0.0.1:" + std::to_string(hub_->Port())}}).status,
            200);
}

TEST_F(HubSecurityTest, BodiesAreBounded) {
  StartHub(json::array({Register("shop")}), {{"max_body_bytes", 4096}});
  const Answer a = Client().Post("/api/v1/registers/shop/goods", std::string(5000, 'x'), "text/plain");
  EXPECT_EQ(a.status, 413);
  EXPECT_EQ(a.body["error"]["code"], "body_too_large");
}

// Path and query input reaches neither a file name nor a command line
// unchecked: ids are looked up, numbers checked, everything else refused.
TEST_F(HubSecurityTest, PathAndQueryInputIsChecked) {
  StartHub(json::array({Register("shop")}));
  struct Case {
    const char* target;
    int status;
  };
  const Case cases[] = {
      {"/api/v1/registers/..%2F..%2Fetc/goods", 404},
      {"/api/v1/registers/shop%00/goods", 404},
      {"/api/v1/registers/shop/goods?wait=abc", 400},
      {"/api/v1/registers/shop/goods?wait=1000", 400},
      {"/api/v1/jobs/..%2Fpasswd", 404},
      // Decoded before anything looks at them; an escape that is no escape is refused.
      {"/api/v1/registers/sh%6Fp", 200},
      {"/api/v1/jobs/nope?w%61it=%31%32%31", 400},
      {"/api/v1/jobs/nope?wait=%30", 404},
      {"/api/v1/registers/shop/goods?wait=%3", 400},
  };
  for (const Case& c : cases) EXPECT_EQ(Client().Get(c.target).status, c.status) << c.target;
  for (const char* target :
       {"/api/v1/registers/shop/goods/0/barcodes", "/api/v1/registers/shop/goods/65536/barcodes"}) {
    const Answer a = Client().Delete(target);
    EXPECT_EQ(a.status, 400) << target;
    EXPECT_EQ(a.body["error"]["field"], "plu");
  }
  EXPECT_EQ(Client().Delete("/api/v1/registers/shop/goods/1;ls/barcodes").status, 404);
  EXPECT_TRUE(std::filesystem::is_empty(hub_->WorkDir()));
}

// Callers that connect and send nothing, or half a request, hold up neither
// other callers nor the hub's stop.
TEST_F(HubSecurityTest, SilentCallersHoldNothingUp) {
  StartHub(json::array({Register("shop")}));
  asio::io_context io;
  const asio::ip::tcp::endpoint hub(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(hub_->Port()));
  asio::ip::tcp::socket silent(io);
  asio::ip::tcp::socket half(io);
  silent.connect(hub);
  half.connect(hub);
  asio::write(half, asio::buffer(std::string("GET /api/v1/registers HTTP/1.1\r\nHo")));
  EXPECT_EQ(Client().Get("/api/v1/registers").status, 200);
  EXPECT_EQ(hub_->Stop(), 0);
}

// A scrape shows a token the series of the registers it may read, and those
// of the hub as a whole; the others' it does not even name.
TEST_F(HubSecurityTest, MetricsShowATokenOnlyTheRegistersItMayRead) {
  StartShop();
  for (const char* id : {"till-1", "till-3"}) {
    EXPECT_EQ(Run("GET", std::string("/api/v1/registers/") + id + "/goods")["state"], "succeeded") << id;
  }
  const std::regex named("register=\"([^\"]*)\"");
  // The lines of a scrape that name a register, by register.
  const auto by_register = [&](const std::string& text) {
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, named)) lines[m[1]].push_back(line);
    }
    return lines;
  };
  const auto families = [](const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("# TYPE ", 0) == 0) names.push_back(line);
    }
    return names;
  };
  const struct {
    const char* token;
    std::set<std::string> registers;
  } cases[] = {
      {kToken, {"till-1", "till-2", "till-3"}},
      {kAuditor, {"till-1", "till-2", "till-3"}},
      {kErp, {"till-1", "till-2"}},
      {kWriter, {}},
  };
  for (const auto& c : cases) {
    HubClient client = As(c.token);
    const Answer scrape = client.Get("/metrics");
    ASSERT_EQ(scrape.status, 200) << c.token;
    // No job runs meanwhile: a register's series are the same in both.
    const Answer whole = Client().Get("/metrics");
    const auto seen = by_register(scrape.raw);
    auto expected = by_register(whole.raw);
    ASSERT_EQ(expected.size(), 3U) << whole.raw;
    std::erase_if(expected, [&](const auto& entry) { return !c.registers.contains(entry.first); });
    EXPECT_EQ(seen, expected) << c.token << "\n" << scrape.raw;
    EXPECT_EQ(families(scrape.raw), families(whole.raw)) << c.token;
    EXPECT_NE(scrape.raw.find("\nvarkel_hub_journal_bytes "), std::string::npos) << c.token;
    EXPECT_NE(scrape.raw.find("\nvarkel_hub_http_responses_total{code=\"200\"} "), std::string::npos) << c.token;
  }
}

// Outside its rights a token gets one answer whether the register or group
// it names exists or not, on every route that takes a name.
TEST_F(HubSecurityTest, ATokenLearnsNothingOfRegistersAndGroupsBeyondItsRights) {
  StartShop();
  const auto rollout = [](const std::string& field, const std::string& name) {
    return json{{"goods", json::parse(kGoods)["goods"]}, {field, field == "group" ? json(name) : json{name}}}.dump();
  };
  const struct {
    const char* method;
    std::string target;  // X stands for the name
    std::string body;
  } routes[] = {
      {"GET", "/api/v1/registers/X", ""},
      {"GET", "/api/v1/registers/X/goods", ""},
      {"GET", "/api/v1/registers/X/sales", ""},
      {"GET", "/api/v1/registers/X/packaging/sales", ""},
      {"GET", "/api/v1/registers/X/barcodes", ""},
      {"POST", "/api/v1/registers/X/goods", kGoods},
      {"POST", "/api/v1/registers/X/packaging", R"({"packaging": []})"},
      {"POST", "/api/v1/registers/X/barcodes", R"({"barcodes": []})"},
      {"DELETE", "/api/v1/registers/X/barcodes", ""},
      {"DELETE", "/api/v1/registers/X/goods/1/barcodes", ""},
      {"POST", "/api/v1/registers/X/goods/sync?mode=preview", kGoods},
      {"POST", "/api/v1/registers/X/goods/sync?mode=apply", kGoods},
      {"POST", "/api/v1/registers/X/barcodes/sync?mode=preview", R"({"barcodes": []})"},
      {"POST", "/api/v1/registers/X/goods/drift", ""},
      {"POST", "/api/v1/registers/X/barcodes/drift", ""},
      {"GET", "/api/v1/registers/X/goods/snapshots", ""},
      {"GET", "/api/v1/registers/X/goods/snapshots/s-1", ""},
      {"POST", "/api/v1/registers/X/goods/snapshots/s-1/restore?mode=apply", ""},
      {"GET", "/api/v1/jobs?register=X", ""},
      {"GET", "/api/v1/audit?register=X", ""},
      {"POST", "/api/v1/rollouts", rollout("registers", "X")},
  };
  const struct {
    const char* token;
    const char* name;   // outside its rights, and there
    const char* ghost;  // and not
  } probes[] = {{kErp, "till-3", "till-9"}, {kAuditor, "till-3", "till-9"}, {kWriter, "till-2", "till-9"}};
  for (const auto& p : probes) {
    HubClient client = As(p.token);
    for (const auto& r : routes) {
      const Answer there = Send(client, r.method, Replaced(r.target, "X", p.name), Replaced(r.body, "X", p.name));
      const Answer ghost = Send(client, r.method, Replaced(r.target, "X", p.ghost), Replaced(r.body, "X", p.ghost));
      const std::string what = std::string(p.token) + " " + r.method + " " + r.target;
      if (there.status != 403) continue;  // within its rights there
      EXPECT_EQ(ghost.status, 403) << what << " " << ghost.raw;
      EXPECT_EQ(Replaced(ghost.raw, p.ghost, p.name), there.raw) << what;
    }
    // A group, likewise: another's, or none, is one answer.
    for (const char* group : {"back-office", "nowhere"}) {
      const Answer a = client.Post("/api/v1/rollouts", rollout("group", group));
      EXPECT_EQ(a.status, 403) << p.token << " " << group << " " << a.raw;
      EXPECT_EQ(a.body["error"]["code"], "forbidden");
      EXPECT_EQ(a.body["error"]["group"], group) << a.raw;
      EXPECT_EQ(a.raw.find("till-"), std::string::npos) << a.raw;
    }
    EXPECT_EQ(Replaced(client.Post("/api/v1/rollouts", rollout("group", "nowhere")).raw, "nowhere", "back-office"),
              client.Post("/api/v1/rollouts", rollout("group", "back-office")).raw)
        << p.token;
  }
  // A token with every right is told what is not there.
  EXPECT_EQ(Client().Post("/api/v1/rollouts", rollout("registers", "till-9")).body["error"]["code"],
            "unknown_register");
  EXPECT_EQ(Client().Post("/api/v1/rollouts", rollout("group", "nowhere")).body["error"]["code"], "unknown_group");
  EXPECT_EQ(Rollouts(), 0U);
}

// Ids run in order: a job or a rollout the token may not read is, to it,
// one that is not there, with the same status, headers and bytes as an id
// that none has, whatever the wait or the key; a token may walk the ids
// and learns no register beyond its rights. The token that asked for a
// job sees it, and one that may read a rollout is told the right it lacks.
TEST_F(HubSecurityTest, AJobOrRolloutBeyondATokensRightsIsAnsweredAsOneThatIsNotThere) {
  StartShop(2000);
  HubClient writer = As(kWriter);
  const Answer queued = writer.Post("/api/v1/registers/till-1/goods", kGoods);
  ASSERT_EQ(queued.status, 202) << queued.raw;
  const std::string own = queued.body["id"];
  ASSERT_EQ(writer.Finish(queued.location)["state"], "succeeded");
  const auto ended = [&](const json& body) {
    const Answer made = Client().Post("/api/v1/rollouts", body.dump());
    EXPECT_EQ(made.status, 201) << made.raw;
    for (int i = 0; i < 1000 && Client().Get(made.location).body["state"] == "running"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const json rollout = Client().Get(made.location).body;
    EXPECT_EQ(rollout["state"], "succeeded") << rollout;
    return rollout;
  };
  const json goods = json::parse(kGoods)["goods"];
  const json office = ended({{"goods", goods}, {"group", "back-office"}});
  const std::string across = ended({{"goods", goods}, {"registers", {"till-1", "till-3"}}})["id"];
  const std::string snapshot = office["registers"][0]["snapshot"];
  ASSERT_EQ(snapshot.rfind("snap-", 0), 0U) << office;
  // Read-outs of goods there: each has an exchange file.
  const std::string back = Run("GET", "/api/v1/registers/till-3/goods")["id"];
  const std::string front = Run("GET", "/api/v1/registers/till-1/goods")["id"];
  ASSERT_EQ(Client().Get("/api/v1/jobs/" + back + "/exchange-file").status, 200);

  struct Route {
    const char* method;
    std::string target;  // X stands for the id
    std::multimap<std::string, std::string> headers;
  };
  const std::multimap<std::string, std::string> no_key = {{"Idempotency-Key", "two words"}};
  const std::vector<Route> job_routes = {
      {"GET", "/api/v1/jobs/X", {}},
      {"GET", "/api/v1/jobs/X?wait=30", {}},
      {"GET", "/api/v1/jobs/X?wait=121", {}},
      {"GET", "/api/v1/jobs/X/exchange-file", {}},
  };
  const std::vector<Route> rollout_routes = {
      {"GET", "/api/v1/rollouts/X", {}},
      {"POST", "/api/v1/rollouts/X/drift", {}},
      {"POST", "/api/v1/rollouts/X/drift?wait=30", {}},
      {"POST", "/api/v1/rollouts/X/restore", {}},
      {"POST", "/api/v1/rollouts/X/restore?wait=30", {}},
      {"POST", "/api/v1/rollouts/X/restore", no_key},
      {"GET", "/api/v1/audit?rollout=X", {}},
  };
  // Another register's snapshot, asked of one the token may read.
  const std::vector<Route> snapshot_routes = {
      {"GET", "/api/v1/registers/till-1/goods/snapshots/X", {}},
      {"POST", "/api/v1/registers/till-1/goods/snapshots/X/restore?mode=preview", {}},
  };
  const auto headers = [](Answer a) {
    a.headers.erase("Date");
    return a.headers;
  };
  const struct {
    const char* token;
    std::string id;      // beyond its rights, and there
    const char* beyond;  // what no answer to it names
    const std::vector<Route>& routes;
  } probes[] = {
      {kErp, back, "till-3", job_routes},          {kWriter, back, "till-", job_routes},
      {kWriter, front, "till-", job_routes},       {kErp, office["id"], "till-3", rollout_routes},
      {kErp, across, "till-3", rollout_routes},    {kWriter, across, "till-", rollout_routes},
      {kErp, snapshot, "till-3", snapshot_routes},
  };
  const size_t jobs = Client().Get("/api/v1/jobs?limit=500").body["jobs"].size();
  for (const auto& p : probes) {
    HubClient client = As(p.token);
    const std::string ghost(p.id.size(), 'z');
    for (const auto& r : p.routes) {
      const std::string what = std::string(p.token) + " " + r.method + " " + Replaced(r.target, "X", p.id);
      const Answer there = Send(client, r.method, Replaced(r.target, "X", p.id), "", "application/json", r.headers);
      const Answer none = Send(client, r.method, Replaced(r.target, "X", ghost), "", "application/json", r.headers);
      EXPECT_EQ(there.status, none.status) << what << "\n" << there.raw;
      EXPECT_EQ(headers(there), headers(none)) << what;
      EXPECT_EQ(there.raw, Replaced(none.raw, ghost, p.id)) << what;
      EXPECT_EQ(there.raw.find(p.beyond), std::string::npos) << what << "\n" << there.raw;
    }
  }
  EXPECT_EQ(Client().Get("/api/v1/jobs?limit=500").body["jobs"].size(), jobs);

  // What the token may read it is shown as before.
  EXPECT_EQ(writer.Get("/api/v1/jobs/" + own).status, 200);
  EXPECT_EQ(As(kErp).Get("/api/v1/jobs/" + front + "/exchange-file").status, 200);
  HubClient auditor = As(kAuditor);
  EXPECT_EQ(auditor.Get("/api/v1/rollouts/" + across).status, 200);
  const Answer restore = auditor.Post("/api/v1/rollouts/" + across + "/restore", "");
  ASSERT_EQ(restore.status, 403) << restore.raw;
  EXPECT_EQ(restore.body["error"]["code"], "forbidden");
  EXPECT_EQ(restore.body["error"]["operation"], "goods");
  EXPECT_EQ(Client().Get("/api/v1/jobs?limit=500").body["jobs"].size(), jobs);

  // A running job beyond the token's rights is answered at once, as one
  // that is not there is: the job is still running when the answer comes.
  const Answer slow = Client().Post("/api/v1/registers/till-2/goods", kGoods);
  ASSERT_EQ(slow.status, 202) << slow.raw;
  UntilRunning(slow.location);
  const Answer waited = writer.Get(slow.location + "?wait=60");
  EXPECT_EQ(waited.status, 404) << waited.raw;
  EXPECT_EQ(waited.body["error"]["code"], "unknown_job");
  EXPECT_EQ(Client().Get(slow.location).body["state"], "running");
  EXPECT_EQ(Client().Finish(slow.location)["state"], "succeeded");
}

// A key is its token's own: another token's same key is a new key to it,
// its job and id never shown; and one token's key names one request, its
// register's path and media type included.
TEST_F(HubSecurityTest, AnIdempotencyKeyBelongsToTheTokenThatUsedIt) {
  StartShop();
  const std::string till1 = "/api/v1/registers/till-1/goods";
  const std::string other = R"({"goods": [{"plu": 2, "name": "Bulka", "price": "0.80", "vat": 1}]})";
  const std::multimap<std::string, std::string> key = {{"Idempotency-Key", "order-17"}};
  HubClient writer = As(kWriter);
  const Answer first = Client().Post(till1, kGoods, "application/json", key);
  ASSERT_EQ(first.status, 202) << first.raw;
  const std::string first_id = first.body["id"];
  // The same key and request from another token: its own job.
  const Answer same = writer.Post(till1, kGoods, "application/json", key);
  ASSERT_EQ(same.status, 202) << same.raw;
  EXPECT_EQ(same.body["caller"], "writer");
  EXPECT_NE(same.body["id"], first_id);
  EXPECT_EQ(writer.Post(till1, kGoods, "application/json", key).body["id"], same.body["id"]);
  // Another request with it: refused, naming the writer's own job alone.
  const Answer reused = writer.Post(till1, other, "application/json", key);
  ASSERT_EQ(reused.status, 422) << reused.raw;
  EXPECT_EQ(reused.raw.find(first_id), std::string::npos) << reused.raw;
  EXPECT_NE(reused.raw.find(same.body["id"].get<std::string>()), std::string::npos) << reused.raw;
  // The first token's key still names its own job.
  const Answer again = Client().Post(till1, kGoods, "application/json", key);
  EXPECT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["id"], first_id);

  // One token's key on another register, or with the same bytes as another
  // media type, is another request: refused, and nothing queued.
  const size_t jobs = Client().Get("/api/v1/jobs").body["jobs"].size();
  for (const auto& [target, type] :
       {std::pair{std::string("/api/v1/registers/till-2/goods"), "application/json"}, std::pair{till1, "text/plain"}}) {
    const Answer a = Client().Post(target, kGoods, type, key);
    EXPECT_EQ(a.status, 422) << target << " " << type << " " << a.raw;
    EXPECT_EQ(a.body["error"]["code"], "idempotency_key_reused");
  }
  EXPECT_EQ(Client().Get("/api/v1/jobs").body["jobs"].size(), jobs);
  EXPECT_TRUE(Client().Get("/api/v1/jobs?register=till-2").body["jobs"].empty());

  // A rollout's key likewise.
  const std::string rollout = json{{"goods", json::parse(kGoods)["goods"]}, {"group", "shop-12"}}.dump();
  HubClient erp = As(kErp);
  const Answer made = Client().Post("/api/v1/rollouts", rollout, "application/json", key);
  ASSERT_EQ(made.status, 201) << made.raw;
  const Answer own = erp.Post("/api/v1/rollouts", rollout, "application/json", key);
  ASSERT_EQ(own.status, 201) << own.raw;
  EXPECT_EQ(own.body["rollout"]["caller"], "erp");
  EXPECT_NE(own.body["rollout"]["id"], made.body["rollout"]["id"]);
  EXPECT_EQ(Rollouts(), 2U);
}

// A rollout takes an Idempotency-Key as a command route does: the same
// request twice is one rollout, a key that is no key the same refusal.
TEST_F(HubSecurityTest, ARolloutTakesAnIdempotencyKeyAsACommandDoes) {
  StartShop();
  const std::string rollout = json{{"goods", json::parse(kGoods)["goods"]}, {"registers", {"till-3"}}}.dump();
  const std::multimap<std::string, std::string> key = {{"Idempotency-Key", "\"rollout 1\""}};
  const Answer made = Client().Post("/api/v1/rollouts", rollout, "application/json", key);
  ASSERT_EQ(made.status, 201) << made.raw;
  const Answer again = Client().Post("/api/v1/rollouts", rollout, "application/json", key);
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["rollout"]["id"], made.body["rollout"]["id"]);
  EXPECT_EQ(again.location, made.location);
  EXPECT_EQ(Rollouts(), 1U);
  for (const char* bad : {"two words", "\"\"", "z\xc3\xb3\xc5\x82w"}) {
    const std::multimap<std::string, std::string> no_key = {{"Idempotency-Key", bad}};
    const Answer command = Client().Post("/api/v1/registers/till-3/goods", kGoods, "application/json", no_key);
    const Answer started = Client().Post("/api/v1/rollouts", rollout, "application/json", no_key);
    EXPECT_EQ(command.status, 400) << bad;
    EXPECT_EQ(started.status, 400) << bad << " " << started.raw;
    EXPECT_EQ(started.raw, command.raw) << bad;
  }
  EXPECT_EQ(Rollouts(), 1U);
}

// A rollout's drift and restore queue their jobs as a command does: a key
// makes them once for its token, a key that is no key is refused alike,
// and a wait answers once every job has finished.
TEST_F(HubSecurityTest, ARolloutsDriftAndRestoreTakeAKeyAndAWaitAsACommandDoes) {
  StartShop(300);
  const std::string rollout = json{{"goods", json::parse(kGoods)["goods"]}, {"group", "shop-12"}}.dump();
  const Answer made = Client().Post("/api/v1/rollouts", rollout);
  ASSERT_EQ(made.status, 201) << made.raw;
  for (int i = 0; i < 1000 && Client().Get(made.location).body["state"] == "running"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(Client().Get(made.location).body["state"], "succeeded");
  const auto jobs = [](const Answer& a, const char* key) {
    std::vector<std::string> ids;
    for (const json& entry : a.body[key]) ids.push_back(entry["job"].is_string() ? entry["job"] : "none");
    return ids;
  };
  const auto all_jobs = [&] { return Client().Get("/api/v1/jobs?limit=500").body["jobs"].size(); };
  const std::multimap<std::string, std::string> key = {{"Idempotency-Key", "drift-1"}};
  const Answer drift = Client().Post(made.location + "/drift", "", "application/json", key);
  ASSERT_EQ(drift.status, 202) << drift.raw;
  ASSERT_EQ(jobs(drift, "drift").size(), 2U);
  const size_t count = all_jobs();
  const Answer again = Client().Post(made.location + "/drift", "", "application/json", key);
  EXPECT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.raw, drift.raw);
  EXPECT_EQ(all_jobs(), count);
  // Another token's same key is its own.
  const Answer erp = As(kErp).Post(made.location + "/drift", "", "application/json", key);
  ASSERT_EQ(erp.status, 202) << erp.raw;
  const std::vector<std::string> first = jobs(drift, "drift");
  for (const std::string& id : jobs(erp, "drift")) {
    EXPECT_EQ(std::count(first.begin(), first.end(), id), 0) << id;
    EXPECT_EQ(Client().Get("/api/v1/jobs/" + id).body["caller"], "erp") << id;
  }
  const std::multimap<std::string, std::string> no_key = {{"Idempotency-Key", "two words"}};
  const Answer bad = Client().Post(made.location + "/restore", "", "application/json", no_key);
  EXPECT_EQ(bad.status, 400) << bad.raw;
  EXPECT_EQ(bad.raw, Client().Post("/api/v1/registers/till-1/goods", kGoods, "application/json", no_key).raw);

  // With a wait, the answer comes once each register is restored.
  const std::multimap<std::string, std::string> restore_key = {{"Idempotency-Key", "restore-1"}};
  const Answer restore = Client().Post(made.location + "/restore?wait=60", "", "application/json", restore_key);
  ASSERT_EQ(restore.status, 202) << restore.raw;
  ASSERT_EQ(jobs(restore, "restore").size(), 2U);
  for (const std::string& id : jobs(restore, "restore")) {
    EXPECT_EQ(Client().Get("/api/v1/jobs/" + id).body["state"], "succeeded") << id;
  }
  const size_t restored = all_jobs();
  const Answer twice = Client().Post(made.location + "/restore", "", "application/json", restore_key);
  EXPECT_EQ(twice.status, 200) << twice.raw;
  EXPECT_EQ(twice.raw, restore.raw);
  EXPECT_EQ(all_jobs(), restored);
}

// A restore writes the register: a token that may only read it may
// preview one, never apply it.
TEST_F(HubSecurityTest, ASnapshotsRestoreIsAppliedOnlyWithTheRightToWrite) {
  StartShop();
  const json applied = Run("POST", "/api/v1/registers/till-1/goods/sync?mode=apply", kGoods);
  ASSERT_EQ(applied["state"], "succeeded") << applied;
  const std::string snapshot = applied["result"]["snapshot"];
  const std::string restore = "/api/v1/registers/till-1/goods/snapshots/" + snapshot + "/restore";
  HubClient auditor = As(kAuditor);
  const size_t jobs = Client().Get("/api/v1/jobs").body["jobs"].size();
  const Answer refused = auditor.Post(restore + "?mode=apply", "");
  ASSERT_EQ(refused.status, 403) << refused.raw;
  EXPECT_EQ(refused.body["error"]["code"], "forbidden");
  EXPECT_EQ(refused.body["error"]["operation"], "goods");
  EXPECT_EQ(Client().Get("/api/v1/jobs").body["jobs"].size(), jobs);
  const Answer preview = auditor.Post(restore + "?mode=preview", "");
  ASSERT_EQ(preview.status, 202) << preview.raw;
  EXPECT_EQ(auditor.Finish(preview.location)["operation"], "goods-sync-preview");
  const Answer erp = As(kErp).Post(restore + "?mode=apply", "");
  ASSERT_EQ(erp.status, 202) << erp.raw;
  EXPECT_EQ(As(kErp).Finish(erp.location)["state"], "succeeded");
}

}  // namespace
}  // namespace varkel::testkit
