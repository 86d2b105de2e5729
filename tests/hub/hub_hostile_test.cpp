// The hub against a hostile caller: whatever a caller sends or holds, the
// hub's memory, connections and threads stay bounded, every caller that
// can be answered is answered, and a browser page of another site gets
// nothing. Each wait on the hub has a hang guard, never a time to beat.
#include <asio.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kGuard = 10s;
constexpr char kToken[] = "s3cret-token-0123456789";

struct Reply {
  int status = 0;  // 0: nothing within the guard, or the connection ended
  std::string head;
  std::string body;
};

// A caller that writes whatever bytes it likes and reads answers, never
// waiting longer than the guard.
class Raw {
 public:
  explicit Raw(int port, const std::string& host = "127.0.0.1") : socket_(io_) {
    socket_.connect({asio::ip::make_address(host), static_cast<unsigned short>(port)});
  }
  // False once the hub takes no more.
  bool Send(const std::string& bytes) {
    std::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
    return !ec;
  }
  bool Answered() {
    std::error_code ec;
    return socket_.available(ec) > 0 || !buffer_.empty();
  }
  Reply Read() {
    Reply reply;
    const size_t end = ReadUntil("\r\n\r\n");
    if (end == std::string::npos) return reply;
    reply.head = buffer_.substr(0, end + 4);
    buffer_.erase(0, end + 4);
    reply.status = std::stoi(reply.head.substr(9, 3));
    const size_t length = reply.head.find("Content-Length: ");
    const size_t size = length == std::string::npos ? 0 : std::stoul(reply.head.substr(length + 16));
    while (buffer_.size() < size && Fill()) {
    }
    reply.body = buffer_.substr(0, size);
    buffer_.erase(0, std::min(size, buffer_.size()));
    return reply;
  }
  // True when the hub has closed the connection (within the guard).
  bool Closed() {
    while (Fill()) {
    }
    return ended_;
  }
  void Close() { socket_.close(); }

 private:
  size_t ReadUntil(const std::string& mark) {
    size_t found;
    while ((found = buffer_.find(mark)) == std::string::npos && Fill()) {
    }
    return found;
  }
  // Reads what comes within the guard; false when nothing more will.
  bool Fill() {
    if (ended_) return false;
    char chunk[16384];
    size_t got = 0;
    std::error_code result = asio::error::timed_out;
    socket_.async_read_some(asio::buffer(chunk), [&](std::error_code ec, size_t n) {
      result = ec;
      got = n;
    });
    io_.restart();
    io_.run_for(kGuard);
    if (!io_.stopped()) {
      socket_.cancel();
      io_.restart();
      io_.run();
      ended_ = true;  // silent for the whole guard: as good as gone
    }
    buffer_.append(chunk, got);
    if (result && result != asio::error::operation_aborted) ended_ = true;
    return got > 0;
  }

  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::string buffer_;
  bool ended_ = false;
};

std::string Request(const std::string& head_line, const std::string& more = "") {
  return head_line + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "\r\n";
}

// The hub's peak resident memory so far, in MiB.
long PeakMiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

class HubHostileTest : public HubTest {};

// A thousand idle connections once left no descriptor for the tool's own
// files; now the hub takes as many as it is set to, and tells the rest.
TEST_F(HubHostileTest, ConnectionsAreBounded) {
  StartHub(json::array({Register("shop")}), {{"max_connections", 16}});
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<Raw>(hub_->Port()));
    held.back()->Send(Request("GET /api/v1/registers"));
    EXPECT_EQ(held.back()->Read().status, 200);
  }
  Raw over(hub_->Port());
  const Reply refused = over.Read();
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.find("\"busy\""), std::string::npos) << refused.body;
  EXPECT_TRUE(over.Closed());
  held.clear();
  int status = 0;
  for (int i = 0; i < 200 && status != 200; ++i) {
    std::this_thread::sleep_for(10ms);
    status = Client().Get("/api/v1/registers").status;
  }
  EXPECT_EQ(status, 200);
}

TEST_F(HubHostileTest, ConnectionsAreBoundedPerAddressBeyondLoopback) {
  const std::string address = OtherAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback ones";
  StartHub(json::array({Register("shop")}),
           {{"listen", "0.0.0.0:0"}, {"token", kToken}, {"max_connections_per_address", 4}});
  const std::string get = Request("GET /api/v1/registers", std::string("Authorization: Bearer ") + kToken + "\r\n");
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<Raw>(hub_->Port(), address));
    held.back()->Send(get);
    EXPECT_EQ(held.back()->Read().status, 200);
  }
  Raw over(hub_->Port(), address);
  EXPECT_EQ(over.Read().status, 503);
  // Loopback callers share the overall bound only.
  for (int i = 0; i < 6; ++i) {
    held.push_back(std::make_unique<Raw>(hub_->Port()));
    held.back()->Send(get);
    EXPECT_EQ(held.back()->Read().status, 200);
  }
}

// A chunked body's trailer fields were read without end (256 MB of them
// into a hub with a 2 KB body bound); now they are bounded like a head.
TEST_F(HubHostileTest, TrailersAreBounded) {
  StartHub(json::array({Register("shop")}), {{"max_body_bytes", 2048}});
  const long before = PeakMiB(hub_->Pid());
  Raw caller(hub_->Port());
  caller.Send(
      Request("POST /api/v1/registers/shop/goods", "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n") +
      "1\r\nx\r\n0\r\n");
  const std::string fields = [] {
    std::string text;
    for (int i = 0; i < 16; ++i) text += "X-Filler: " + std::string(1000, 'x') + "\r\n";
    return text;
  }();
  for (int i = 0; i < 4096 && !caller.Answered() && caller.Send(fields); ++i) {  // up to 64 MB
  }
  const Reply reply = caller.Read();
  EXPECT_EQ(reply.status, 400);
  EXPECT_LT(PeakMiB(hub_->Pid()) - before, 32) << "MiB more at its peak";
}

// "gzip" was taken for no body at all, and what followed for a request of
// its own.
TEST_F(HubHostileTest, ATransferCodingOtherThanChunkedIsRefused) {
  StartHub(json::array({Register("shop")}));
  Raw caller(hub_->Port());
  caller.Send(Request("POST /api/v1/registers/shop/goods", "Content-Type: text/plain\r\nTransfer-Encoding: gzip\r\n") +
              Request("GET /api/v1/registers"));
  const Reply reply = caller.Read();
  EXPECT_EQ(reply.status, 501);
  EXPECT_NE(reply.body.find("\"not_implemented\""), std::string::npos) << reply.body;
  EXPECT_TRUE(caller.Closed());
  EXPECT_EQ(Client().Get("/api/v1/registers").body["registers"][0]["last"], nullptr) << "a job was queued";
}

// A body of nothing but '[' once cost 85 times its size, kept until a
// restart; the nesting is now refused before anything is built.
TEST_F(HubHostileTest, DeepNestingIsRefusedBeforeItIsBuilt) {
  StartHub(json::array({Register("shop")}));
  const long before = PeakMiB(hub_->Pid());
  const Answer a = Client().Post("/api/v1/registers/shop/goods", std::string(16 * 1024 * 1024 - 1, '['));
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["error"]["code"], "bad_json");
  const long peak = PeakMiB(hub_->Pid());
  EXPECT_LT(peak - before, 256) << "MiB more at its peak";
  std::cout << "peak for 16 MiB of '[': " << peak << " MiB (" << before << " before)" << std::endl;
}

// What the body bound allows at the worst, for docs/hub.md: the shapes that
// build the most JSON values per byte, each in a hub of its own. Prints;
// asserts only that the hub answers (a parse that took time by the square
// of the items never did). 4 MiB keeps it short; the figures grow with it.
TEST_F(HubHostileTest, PeakMemoryOfTheLargestBodies) {
  constexpr size_t size = 4 * 1024 * 1024;
  const json shop = Register("shop");
  const auto repeat = [](const std::string& item) {
    std::string text = "[";
    while (text.size() + item.size() + 2 < size) text += item + ",";
    text.back() = ']';
    return text;
  };
  for (const char* item : {"0", "[]", "{}", "\"\""}) {
    StartHub(json::array({shop}), {{"max_body_bytes", size}});
    const long before = PeakMiB(hub_->Pid());
    const Answer a = Client().Post("/api/v1/registers/shop/goods", repeat(item));
    EXPECT_EQ(a.status, 422) << item;
    std::cout << size / 1024 / 1024 << " MiB of " << item << ": peak " << PeakMiB(hub_->Pid()) << " MiB (" << before
              << " before)" << std::endl;
  }
}

// A request refused on its head is answered before its body is read: the
// caller hears at once, without sending the body at all.
TEST_F(HubHostileTest, RefusalsComeBeforeTheBody) {
  StartHub(json::array({Register("shop")}));
  struct Case {
    std::string head;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {Request("POST /api/v1/registers/nope/goods", "Content-Type: application/json\r\nContent-Length: 100000\r\n"),
       404, "unknown_register"},
      {Request("POST /api/v1/registers/shop/goods", "Content-Type: text/html\r\nContent-Length: 100000\r\n"), 415,
       "unsupported_media_type"},
      {Request("POST /api/v1/registers/shop/goods?wait=x", "Content-Type: text/plain\r\nContent-Length: 100000\r\n"),
       400, "bad_request"},
  };
  for (const Case& c : cases) {
    Raw caller(hub_->Port());
    caller.Send(c.head);
    const Reply reply = caller.Read();
    EXPECT_EQ(reply.status, c.status) << c.head;
    EXPECT_NE(reply.body.find(c.code), std::string::npos) << reply.body;
  }
}

// Callers waiting for a job once held a handler thread each: 64 of them
// stopped every other request. Now more than that wait on a long upload
// while others are served at once; above the bound a waiter hears 503; at
// the stop every waiter has its answer.
TEST_F(HubHostileTest, WaitingCallersHoldNoThread) {
  json slow = Register("slow", {"--fault", "PLUIns:*:delay=30000"});
  slow["timeout"] = 40000;
  StartHub(json::array({slow, Register("shop")}), {{"max_waiters", 80}, {"shutdown_grace_seconds", 0}});
  const Answer upload = Client().Post("/api/v1/registers/slow/goods", R"({"goods": [{"plu": 1, "name": "A"}]})");
  ASSERT_EQ(upload.status, 202);
  std::vector<std::unique_ptr<Raw>> waiting;
  for (int i = 0; i < 90; ++i) {
    waiting.push_back(std::make_unique<Raw>(hub_->Port()));
    waiting.back()->Send(Request("GET " + upload.location + "?wait=120"));
  }
  // Ten above the bound are turned away; the other 80 wait.
  int refused = 0;
  for (int round = 0; round < 1000 && refused < 10; ++round) {
    std::this_thread::sleep_for(10ms);
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (!(*it)->Answered()) {
        ++it;
        continue;
      }
      const Reply reply = (*it)->Read();
      EXPECT_EQ(reply.status, 503);
      EXPECT_NE(reply.body.find("\"busy\""), std::string::npos) << reply.body;
      ++refused;
      it = waiting.erase(it);
    }
  }
  EXPECT_EQ(refused, 10);
  EXPECT_EQ(Client().Get("/api/v1/registers").status, 200);
  EXPECT_EQ(Client().Get("/api/v1/registers/shop/sales").status, 202);
  EXPECT_EQ(hub_->Stop(), 0);
  for (auto& caller : waiting) {
    const Reply reply = caller->Read();
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("\"failed\""), std::string::npos) << reply.body;
  }
}

// A browser sends its preflight without the token: a named origin's is
// answered, and so are Chrome's questions for a local service; refusals
// carry the CORS headers so that the page can read them.
TEST_F(HubHostileTest, ANamedOriginWorksWithAToken) {
  StartHub(json::array({Register("shop")}), {{"token", kToken}, {"allowed_origins", {"https://shop.example"}}});
  HubClient browser(hub_->Port());
  const Answer preflight = browser.Options("/api/v1/registers/shop/goods",
                                           {{"Origin", "https://shop.example"},
                                            {"Access-Control-Request-Method", "POST"},
                                            {"Access-Control-Request-Headers", "authorization, content-type"},
                                            {"Access-Control-Request-Private-Network", "true"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "https://shop.example");
  EXPECT_NE(preflight.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
  EXPECT_EQ(preflight.header("Access-Control-Allow-Private-Network"), "true");
  const Answer tokenless = browser.Get("/api/v1/registers", {{"Origin", "https://shop.example"}});
  EXPECT_EQ(tokenless.status, 401);
  EXPECT_EQ(tokenless.header("Access-Control-Allow-Origin"), "https://shop.example");
  // Another origin's preflight is refused, and its refusal tells it nothing.
  const Answer stranger = browser.Options("/api/v1/registers", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(stranger.status, 403);
  EXPECT_EQ(stranger.header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(Client().Get("/api/v1/registers", {{"Origin", "https://shop.example"}}).status, 200);
}

// <img src="http://127.0.0.1:8080/api/v1/registers/shop/sales"> on any page
// carries no Origin; it once queued read-outs until a real upload got 429.
TEST_F(HubHostileTest, AnotherSitesPageQueuesNothing) {
  StartHub(json::array({Register("shop")}), {{"allowed_origins", {"https://shop.example"}}});
  for (const char* site : {"cross-site", "same-site"}) {
    const Answer a = Client().Get("/api/v1/registers/shop/sales", {{"Sec-Fetch-Site", site}});
    EXPECT_EQ(a.status, 403) << site;
    EXPECT_EQ(a.body["error"]["code"], "cross_site_not_allowed");
  }
  EXPECT_EQ(Client().Get("/api/v1/registers/shop").body["last"], nullptr) << "a job was queued";
  const Answer named = Client().Get("/api/v1/registers/shop/sales",
                                    {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "https://shop.example"}});
  EXPECT_EQ(named.status, 202);
  // A caller without a browser sends no Sec-Fetch-Site, and is served.
  EXPECT_EQ(Run("GET", "/api/v1/registers/shop/sales")["state"], "succeeded");
}

TEST_F(HubHostileTest, HostNamesCompareWithoutCase) {
  StartHub(json::array({Register("shop")}));
  for (const char* host : {"LOCALHOST", "LocalHost:8080"}) {
    EXPECT_EQ(Client().Get("/api/v1/registers", {{"Host", host}}).status, 200) << host;
  }
  for (const char* host : {"localhost.evil.example", "localhostx", "127.0.0.1.evil"}) {
    EXPECT_EQ(Client().Get("/api/v1/registers", {{"Host", host}}).status, 403) << host;
  }
}

}  // namespace
}  // namespace varkel::testkit
