// The server against raw bytes: what a client may send that a well-behaved
// HTTP library never would, and what must happen on the connection itself.
#include "http/HttpServer.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varkel::hub {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr size_t kBound = 16;

struct Reply {
  int status = 0;  // 0: the connection ended first
  std::string body;
  std::string allow;
  bool keep_alive = false;
};

// A client that writes whatever bytes it is given and reads answers.
class RawClient {
 public:
  explicit RawClient(int port, const std::string& host = "127.0.0.1") : socket_(ioc_) {
    socket_.connect({net::ip::make_address(host), static_cast<unsigned short>(port)});
  }
  void Send(const std::string& bytes) { net::write(socket_, net::buffer(bytes)); }
  // Sends what the server still takes; false once it has stopped taking it.
  bool TrySend(const std::string& bytes) {
    beast::error_code ec;
    net::write(socket_, net::buffer(bytes), ec);
    return !ec;
  }
  void Close() { socket_.close(); }
  Reply Read(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.skip(head);
    beast::error_code ec;
    http::read(socket_, buffer_, parser, ec);
    if (ec) return {};
    const auto& message = parser.get();
    return {static_cast<int>(message.result_int()), message.body(), std::string(message[http::field::allow]),
            message.keep_alive()};
  }
  // True when the server has closed the connection.
  bool Closed() {
    char byte;
    beast::error_code ec;
    socket_.read_some(net::buffer(&byte, 1), ec);
    return ec == net::error::eof || ec == net::error::connection_reset;
  }

 private:
  net::io_context ioc_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

class Latch {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

std::string Get(const std::string& target, const std::string& more = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: h\r\n" + more + "\r\n";
}

class HttpServerTest : public ::testing::Test {
 protected:
  ~HttpServerTest() override {
    released_.Open();
    Stop();
  }

  // Time-outs far beyond any test's run unless a test asks for less: a
  // server that waits where it should not makes the test hang.
  static HttpServer::Options Options(std::chrono::milliseconds io_timeout = std::chrono::hours(1)) {
    HttpServer::Options options;
    options.max_body_bytes = kBound;
    options.handler_threads = 4;
    options.io_timeout = io_timeout;
    return options;
  }
  void Start(std::chrono::milliseconds io_timeout = std::chrono::hours(1)) { Start(Options(io_timeout)); }
  // `serve`: false to bind alone, for connections made before the server
  // takes any (Serve()).
  void Start(HttpServer::Options options, const std::string& host = "127.0.0.1", bool serve = true) {
    server_ = std::make_unique<HttpServer>(options);
    server_->SetGiveBack([this] { ++given_back_; });
    server_->Route("GET", "/big", [](const HttpRequest&, HttpResponse& res) { res.body.assign(1024 * 1024, 'x'); });
    server_->Route("GET", "/echo/(.*)", [](const HttpRequest& req, HttpResponse& res) {
      std::string query;
      for (const auto& [name, value] : req.query) query += name + "=" + value + ";";
      res.SetContent(req.path + "|" + query + "|" + req.matches[1], "text/plain");
    });
    server_->Route("POST", "/upload", [](const HttpRequest& req, HttpResponse& res) { res.body = req.body; });
    server_->Route("GET", "/block", [this](const HttpRequest&, HttpResponse& res) {
      entered_.Open();
      released_.Wait();
      res.body = "released";
    });
    server_->Route("GET", "/throw", [](const HttpRequest&, HttpResponse&) { throw std::runtime_error("boom"); });
    server_->Route(
        "POST", "/checked", [](const HttpRequest& req, HttpResponse& res) { res.body = req.body; },
        [](const HttpRequest& req, HttpResponse& res) {
          if (!req.Header("X-Known").empty()) return false;
          res.status = 404;
          res.body = "unknown";
          return true;
        });
    // Waits for Wake() (?now: wakes before it returns), ?ms or Stop().
    server_->RouteWaiting(
        "GET", "/wait", [this](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
          if (req.HasParam("at-once")) {
            res.body = "at once";
            return std::optional<HttpServer::Wait>();
          }
          {
            std::lock_guard lock(wake_mutex_);
            wakes_.push_back(wake);
          }
          if (req.HasParam("now")) wake();
          const auto limit = std::chrono::milliseconds(std::stol("0" + req.Param("ms")));
          return std::optional<HttpServer::Wait>(
              HttpServer::Wait{limit, [](HttpResponse& out) { out.body = "waited"; }, [this] { ++waits_done_; }});
        });
    server_->SetFilter([](const HttpRequest& req, HttpResponse& res) {
      if (req.Header("X-Refuse").empty()) return false;
      res.status = 403;
      res.body = "refused";
      return true;
    });
    server_->SetErrorHandler([this](const HttpRequest& req, HttpResponse& res) {
      if (res.body.empty()) res.body = "error " + std::to_string(res.status);
      std::lock_guard lock(answered_mutex_);
      refused_.push_back(req.method + " " + req.path);
    });
    server_->SetExceptionHandler([](const HttpRequest&, HttpResponse& res, std::exception_ptr ep) {
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        res.status = 500;
        res.body = std::string("caught: ") + e.what();
      }
    });
    server_->SetAnswerObserver([this](int status) {
      std::lock_guard lock(answered_mutex_);
      answered_.push_back(status);
    });
    port_ = server_->Bind(host, 0);
    if (serve) Serve();
  }
  void Serve() {
    serving_ = std::thread([this] { server_->Serve(); });
  }

  // Returns once Serve() has.
  void Stop() {
    if (!serving_.joinable()) return;
    server_->Stop();
    serving_.join();
  }

  // Every waiter woken so far.
  void WakeAll() {
    std::lock_guard lock(wake_mutex_);
    for (const auto& wake : wakes_) wake();
  }
  size_t Waiting() {
    std::lock_guard lock(wake_mutex_);
    return wakes_.size();
  }
  // Until `n` waiters have come in.
  void AwaitWaiters(size_t n) {
    while (Waiting() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::vector<int> Answered() {
    std::lock_guard lock(answered_mutex_);
    return answered_;
  }

  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
  std::mutex answered_mutex_;
  std::vector<int> answered_;         // the statuses the observer was told, in order
  std::vector<std::string> refused_;  // each refusal's method and path, in order
  std::mutex wake_mutex_;
  std::vector<std::function<void()>> wakes_;
  std::atomic<int> waits_done_{0};
  std::atomic<int> given_back_{0};
  std::thread serving_;
  Latch entered_;
  Latch released_;
};

TEST_F(HttpServerTest, RequestsAreDecodedRoutedOrRefused) {
  Start();
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {Get("/echo/a%20b%2Fc?x=1+2&y=%2B&z"), 200, "/echo/a b/c|x=1 2;y=+;z=;|a b/c"},
      {Get("/echo/a+b"), 200, "/echo/a+b||a+b"},
      {"POST /upload HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
      {"POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200, "hello"},
      {"POST /upload HTTP/1.0\r\nContent-Length: 16\r\n\r\n0123456789abcdef", 200, "0123456789abcdef"},
      // Malformed: answered 400 and closed.
      {Get("/echo/%zz"), 400, "error 400"},
      {Get("/echo/x?y=%4"), 400, "error 400"},
      {Get("echo/x"), 400, "error 400"},
      {"GET /echo/x HTTP/1.1\r\nNo colon here\r\n\r\n", 400, "error 400"},
      {"NOT A REQUEST\r\n\r\n", 400, "error 400"},
      {"GET /echo/x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400, "error 400"},
      {"POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, "error 400"},
      // A coding other than chunked leaves the body's end unknown: what
      // follows is not taken for a request of its own.
      {"POST /upload HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n" + Get("/echo/smuggled"), 501, "error 501"},
      {"POST /upload HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 501, "error 501"},
      {"POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 501, "error 501"},
      {"POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n", 400,
       "error 400"},
      {"POST /upload HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n", 200,
       "hello"},
      // Over the bound, whichever way the body comes.
      {"POST /upload HTTP/1.1\r\nContent-Length: 17\r\n\r\n0123456789abcdefg", 413, "error 413"},
      {"POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n012345678\r\n9\r\n012345678\r\n0\r\n\r\n", 413,
       "error 413"},
      // Nothing for it.
      {Get("/nowhere"), 404, "error 404"},
      {"DELETE /echo/x HTTP/1.1\r\n\r\n", 405, "error 405"},
      {"BREW /upload HTTP/1.1\r\n\r\n", 405, "error 405"},
      // The filter, a handler that throws.
      {Get("/echo/x", "X-Refuse: 1\r\n"), 403, "refused"},
      {Get("/throw"), 500, "caught: boom"},
  };
  for (const Case& c : cases) {
    RawClient client(port_);
    client.Send(c.request);
    const Reply reply = client.Read();
    EXPECT_EQ(reply.status, c.status) << c.request;
    EXPECT_EQ(reply.body, c.body) << c.request;
    if (reply.status == 400 || reply.status == 413 || reply.status == 501) {
      EXPECT_FALSE(reply.keep_alive) << c.request;
      EXPECT_TRUE(client.Closed()) << c.request;
    }
    if (reply.status == 405) {
      EXPECT_FALSE(reply.allow.empty()) << c.request;
    }
  }
}

// What a large answer was made of is given back before the answer goes,
// every time; a small answer costs no walk of the heap.
TEST_F(HttpServerTest, ALargeAnswerGivesFreedMemoryBack) {
  Start();
  RawClient client(port_);
  for (int i = 0; i < 3; ++i) {
    client.Send(Get("/echo/x"));
    EXPECT_EQ(client.Read().status, 200);
  }
  EXPECT_EQ(given_back_, 0);
  for (int i = 1; i <= 3; ++i) {
    client.Send(Get("/big"));
    EXPECT_EQ(client.Read().body.size(), 1024u * 1024u);
    EXPECT_GE(given_back_, i);
  }
}

// A refusal comes before the body is read: the client hears it without
// sending the body at all, and the connection ends.
// Whoever made the answer, a handler, the filter, a wait or the server
// itself, the observer hears of it once it is written.
TEST_F(HttpServerTest, TheObserverHearsOfEveryAnswer) {
  Start();
  const std::pair<std::string, int> cases[] = {
      {Get("/echo/x"), 200},
      {Get("/nowhere"), 404},
      {Get("/echo/x", "X-Refuse: 1\r\n"), 403},
      {"NOT A REQUEST\r\n\r\n", 400},
      {"POST /upload HTTP/1.1\r\nContent-Length: 17\r\n\r\n0123456789abcdefg", 413},
      {"POST /upload HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {Get("/throw"), 500},
      {Get("/wait?now"), 200},
  };
  std::vector<int> expected;
  for (const auto& [request, status] : cases) {
    RawClient client(port_);
    client.Send(request);
    EXPECT_EQ(client.Read().status, status) << request;
    expected.push_back(status);
  }
  EXPECT_EQ(Answered(), expected);
}

TEST_F(HttpServerTest, BodiesAreRefusedUnread) {
  Start();
  for (const std::string head : {"POST /upload HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n",
                                 "POST /upload HTTP/1.1\r\nContent-Length: 10\r\nX-Refuse: 1\r\n\r\n",
                                 "POST /nowhere HTTP/1.1\r\nContent-Length: 10\r\n\r\n",
                                 "POST /checked HTTP/1.1\r\nContent-Length: 10\r\n\r\n"}) {
    RawClient client(port_);
    client.Send(head + "0123");
    const Reply reply = client.Read();
    EXPECT_NE(reply.status, 0) << head;
    EXPECT_NE(reply.status, 200) << head;
    EXPECT_FALSE(reply.keep_alive) << head;
    EXPECT_TRUE(client.Closed()) << head;
  }
}

TEST_F(HttpServerTest, AConnectionIsKeptForRequestAfterRequest) {
  Start();
  RawClient client(port_);
  // Two at once, answered in turn; then one more; then one that ends it.
  client.Send(Get("/echo/1") + "POST /upload HTTP/1.1\r\nContent-Length: 2\r\n\r\n22");
  Reply reply = client.Read();
  EXPECT_EQ(reply.body, "/echo/1||1");
  EXPECT_TRUE(reply.keep_alive);
  EXPECT_EQ(client.Read().body, "22");
  client.Send("HEAD /echo/3 HTTP/1.1\r\n\r\n");
  reply = client.Read(true);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
  client.Send(Get("/echo/4", "Connection: close\r\n"));
  reply = client.Read();
  EXPECT_EQ(reply.body, "/echo/4||4");
  EXPECT_FALSE(reply.keep_alive);
  EXPECT_TRUE(client.Closed());
}

// What curl does with a larger body: it waits for "100 Continue" first.
TEST_F(HttpServerTest, AClientThatExpectsContinueGetsIt) {
  Start();
  RawClient client(port_);
  client.Send("POST /upload HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(client.Read().status, 100);
  client.Send("abc");
  EXPECT_EQ(client.Read().body, "abc");
}

TEST_F(HttpServerTest, AHandlerThatBlocksHoldsUpNoOtherRequest) {
  Start();
  RawClient blocked(port_);
  blocked.Send(Get("/block"));
  entered_.Wait();
  RawClient other(port_);
  other.Send(Get("/echo/x"));
  EXPECT_EQ(other.Read().status, 200);
  released_.Open();
  EXPECT_EQ(blocked.Read().body, "released");
}

// Stop() does not wait for clients that send nothing, or half a request,
// or nothing more; a handler that is running still gets its answer out.
TEST_F(HttpServerTest, StopEndsEveryConnectionAndLetsRunningHandlersAnswer) {
  Start();
  RawClient silent(port_);
  RawClient half(port_);
  half.Send("GET /echo/x HTTP/1.1\r\nHo");
  RawClient kept(port_);
  kept.Send(Get("/echo/x"));
  EXPECT_TRUE(kept.Read().keep_alive);
  RawClient blocked(port_);
  blocked.Send(Get("/block"));
  entered_.Wait();

  server_->Stop();
  released_.Open();
  const Reply last = blocked.Read();
  EXPECT_EQ(last.body, "released");
  EXPECT_FALSE(last.keep_alive);
  serving_.join();
  for (RawClient* client : {&silent, &half, &kept, &blocked}) EXPECT_TRUE(client->Closed());
}

TEST_F(HttpServerTest, AnIdleOrSlowClientIsDroppedAfterTheTimeOut) {
  Start(std::chrono::milliseconds(200));
  RawClient silent(port_);
  RawClient slow(port_);
  slow.Send("GET /echo/x HTTP/1.1\r\n");
  EXPECT_TRUE(silent.Closed());
  EXPECT_TRUE(slow.Closed());
}

TEST_F(HttpServerTest, BindSaysWhyItCannotListen) {
  Start();
  HttpServer second(HttpServer::Options{kBound, 1, std::chrono::seconds(1)});
  try {
    second.Bind("127.0.0.1", port_);
    ADD_FAILURE() << "bound a port in use";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot listen on 127.0.0.1:" + std::to_string(port_)), std::string::npos)
        << e.what();
  }
}

// A chunked body's trailer is held whole before it is parsed: it is
// bounded like a head, and a caller who sends more hears so and is closed.
TEST_F(HttpServerTest, ATrailerIsBoundedLikeAHead) {
  Start(std::chrono::seconds(5));  // without a bound the caller would only be timed out, unanswered
  RawClient client(port_);
  client.Send("POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n");
  const std::string field = "X-Filler: " + std::string(1000, 'x') + "\r\n";
  for (int i = 0; i < 256 && client.TrySend(field); ++i) {
  }
  const Reply reply = client.Read();
  EXPECT_EQ(reply.status, 400);
  EXPECT_FALSE(reply.keep_alive);
}

// Callers waiting for an event hold no handler thread: more of them than
// there are threads still leave the server free for others.
TEST_F(HttpServerTest, WaitingCallersHoldNoThread) {
  Start();
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 12; ++i) {  // three times the handler threads
    waiting.push_back(std::make_unique<RawClient>(port_));
    waiting.back()->Send(Get("/wait?ms=3600000"));
  }
  AwaitWaiters(waiting.size());
  RawClient other(port_);
  other.Send(Get("/echo/x"));
  EXPECT_EQ(other.Read().status, 200);
  RawClient at_once(port_);
  at_once.Send(Get("/wait?at-once"));
  EXPECT_EQ(at_once.Read().body, "at once");
  WakeAll();
  for (auto& client : waiting) {
    const Reply reply = client->Read();
    EXPECT_EQ(reply.body, "waited");
    EXPECT_TRUE(reply.keep_alive);
  }
}

// A wait ends when woken (even before its handler has returned) or when its
// time is up; the connection then goes on, with what the caller sent
// meanwhile kept for it.
TEST_F(HttpServerTest, AWaitEndsWhenWokenOrOutOfTime) {
  Start();
  RawClient client(port_);
  client.Send(Get("/wait?now"));
  EXPECT_EQ(client.Read().body, "waited");
  client.Send(Get("/wait?ms=50"));
  EXPECT_EQ(client.Read().body, "waited");
  client.Send(Get("/wait?ms=3600000"));
  AwaitWaiters(3);
  client.Send(Get("/echo/next"));
  WakeAll();
  EXPECT_EQ(client.Read().body, "waited");
  EXPECT_EQ(client.Read().body, "/echo/next||next");
  EXPECT_EQ(waits_done_, 3);
}

// The waiters are bounded; one whose caller has gone is dropped and frees
// its place; one still waiting at Stop() is answered.
TEST_F(HttpServerTest, WaitersAreBoundedDroppedWhenGoneAndAnsweredAtStop) {
  HttpServer::Options options = Options();
  options.max_waiters = 2;
  Start(options);
  RawClient first(port_);
  first.Send(Get("/wait?ms=3600000"));
  auto gone = std::make_unique<RawClient>(port_);
  gone->Send(Get("/wait?ms=3600000"));
  AwaitWaiters(2);
  RawClient over(port_);
  over.Send(Get("/wait?ms=3600000"));
  const Reply refused = over.Read();
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "error 503");
  gone->Close();
  while (waits_done_ < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the refused one, the gone one
  RawClient again(port_);
  again.Send(Get("/wait?ms=3600000"));
  AwaitWaiters(4);
  server_->Stop();
  for (RawClient* client : {&first, &again}) {
    const Reply reply = client->Read();
    EXPECT_EQ(reply.body, "waited");
    EXPECT_FALSE(reply.keep_alive);
  }
  serving_.join();
  EXPECT_EQ(waits_done_, 4);
}

// Above the bound a new connection hears 503 at once and is closed; once
// a connection has ended, its place is free again.
TEST_F(HttpServerTest, ConnectionsAreBounded) {
  HttpServer::Options options = Options();
  options.max_connections = 3;
  Start(options);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawClient>(port_));
  // The server counts a connection once it has taken it: the first three
  // are surely taken once each has had an answer.
  for (auto& client : idle) {
    client->Send(Get("/echo/x"));
    EXPECT_EQ(client->Read().status, 200);
  }
  RawClient over(port_);
  const Reply refused = over.Read();
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "error 503");
  EXPECT_TRUE(over.Closed());
  EXPECT_EQ(Answered(), (std::vector<int>{200, 200, 200, 503}));
  idle.front()->Close();
  int status = 503;
  for (int i = 0; i < 1000 && status == 503; ++i) {
    RawClient again(port_);
    again.Send(Get("/echo/x"));
    status = again.Read().status;
    if (status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(status, 200);
}

// A connection turned away names the method and path of the request it had
// sent by then, and none when it had sent none or one that cannot be read.
// The connections are made before the server takes any, so that each
// request is there when its connection is taken.
TEST_F(HttpServerTest, ATurnedAwayConnectionNamesItsRequest) {
  HttpServer::Options options = Options();
  options.max_connections = 1;
  Start(options, "127.0.0.1", false);
  RawClient taken(port_);
  taken.Send(Get("/echo/x"));
  const struct {
    const char* sent;
    const char* named;
  } cases[] = {
      {"GET /echo/turned%20away?secret=1 HTTP/1.1\r\nHost: x\r\n\r\n", "GET /echo/turned away"},
      {"POST /upload HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", "POST /upload"},
      {"", " "},
      {"GET nowhere HTTP/1.1\r\n\r\n", " "},
      {"GET /no-line-end", " "},
  };
  std::vector<std::unique_ptr<RawClient>> over;
  for (const auto& c : cases) {
    over.push_back(std::make_unique<RawClient>(port_));
    if (*c.sent != '\0') over.back()->Send(c.sent);
  }
  Serve();
  EXPECT_EQ(taken.Read().status, 200);
  std::vector<std::string> named;
  for (size_t i = 0; i < over.size(); ++i) {
    EXPECT_EQ(over[i]->Read().status, 503) << cases[i].sent;
    named.push_back(cases[i].named);
  }
  std::lock_guard lock(answered_mutex_);
  EXPECT_EQ(refused_, named);
}

// An address of this machine other than a loopback one; empty when it has
// none (no route out).
std::string OtherAddress() {
  net::io_context ioc;
  net::ip::udp::socket probe(ioc);
  beast::error_code ec;
  probe.open(net::ip::udp::v4(), ec);
  if (!ec) probe.connect({net::ip::make_address("192.0.2.1"), 9}, ec);  // sends nothing
  if (ec) return "";
  const auto address = probe.local_endpoint(ec).address();
  return ec || address.is_loopback() || address.is_unspecified() ? "" : address.to_string();
}

// Callers beyond loopback are bounded per address as well; loopback callers
// (the back office, a local web app) share the overall bound only.
TEST_F(HttpServerTest, ConnectionsAreBoundedPerAddressBeyondLoopback) {
  const std::string address = OtherAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback ones";
  HttpServer::Options options = Options();
  options.max_connections_per_address = 2;
  Start(options, "0.0.0.0");
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const std::string& host :
       {address, address, std::string("127.0.0.1"), std::string("127.0.0.1"), std::string("127.0.0.1")}) {
    clients.push_back(std::make_unique<RawClient>(port_, host));
    clients.back()->Send(Get("/echo/x"));
    EXPECT_EQ(clients.back()->Read().status, 200) << host;
  }
  RawClient over(port_, address);
  EXPECT_EQ(over.Read().status, 503);
}

}  // namespace
}  // namespace varkel::hub
