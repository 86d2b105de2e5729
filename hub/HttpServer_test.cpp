// The server against raw bytes: what a client may send that a well-behaved
// HTTP library never would, and what must happen on the connection itself.
#include "HttpServer.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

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
  explicit RawClient(int port) : socket_(ioc_) {
    socket_.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  }
  void Send(const std::string& bytes) { net::write(socket_, net::buffer(bytes)); }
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
  void Start(std::chrono::milliseconds io_timeout = std::chrono::hours(1)) {
    server_ = std::make_unique<HttpServer>(HttpServer::Options{kBound, 4, io_timeout});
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
    server_->SetFilter([](const HttpRequest& req, HttpResponse& res) {
      if (req.Header("X-Refuse").empty()) return false;
      res.status = 403;
      res.body = "refused";
      return true;
    });
    server_->SetErrorHandler([](const HttpRequest&, HttpResponse& res) {
      if (res.body.empty()) res.body = "error " + std::to_string(res.status);
    });
    server_->SetExceptionHandler([](const HttpRequest&, HttpResponse& res, std::exception_ptr ep) {
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        res.status = 500;
        res.body = std::string("caught: ") + e.what();
      }
    });
    port_ = server_->Bind("127.0.0.1", 0);
    serving_ = std::thread([this] { server_->Serve(); });
  }

  // Returns once Serve() has.
  void Stop() {
    if (!serving_.joinable()) return;
    server_->Stop();
    serving_.join();
  }

  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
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
    if (reply.status == 400 || reply.status == 413) {
      EXPECT_FALSE(reply.keep_alive) << c.request;
    }
    if (reply.status == 405) {
      EXPECT_FALSE(reply.allow.empty()) << c.request;
    }
  }
}

// A refusal comes before the body is read: the client hears it without
// sending the body at all, and the connection ends.
TEST_F(HttpServerTest, BodiesAreRefusedUnread) {
  Start();
  for (const std::string head : {"POST /upload HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n",
                                 "POST /upload HTTP/1.1\r\nContent-Length: 10\r\nX-Refuse: 1\r\n\r\n",
                                 "POST /nowhere HTTP/1.1\r\nContent-Length: 10\r\n\r\n"}) {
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

}  // namespace
}  // namespace varkel::hub
