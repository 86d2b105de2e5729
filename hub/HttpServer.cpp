#include "HttpServer.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace varkel::hub {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A connection closed with part of a request unread (a refused or too large
// body) first hears its answer, then has what it still sends read and
// dropped for a while, so that closing does not reset the answer away.
constexpr size_t kLingerBytes = 1024 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);
// After a failed accept (out of descriptors) before the next try.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

struct RouteEntry {
  std::string method;
  std::regex pattern;
  HttpServer::Handler handler;
};

class Session;

}  // namespace

class HttpServer::Impl {
 public:
  explicit Impl(Options options)
      : options_(options),
        acceptor_(net::make_strand(ioc_)),
        retry_(acceptor_.get_executor()),
        pool_(options.handler_threads) {}

  void Accept();
  void Stop();
  void Forget(std::uint64_t id) {
    std::lock_guard lock(sessions_mutex_);
    sessions_.erase(id);
  }
  // The route for the request, its matches filled in; else nothing, and the
  // answer says why (404, or 405 with the methods that would do).
  const RouteEntry* Find(HttpRequest& request, HttpResponse& response) const;
  // Runs a handler (or the filter) and turns what it throws into the answer.
  template <typename Call>
  void Guarded(const HttpRequest& request, HttpResponse& response, Call call) const;
  void CompleteError(const HttpRequest& request, HttpResponse& response) const;

  const Options options_;
  std::vector<RouteEntry> routes_;
  Filter filter_;
  Handler error_handler_;
  ExceptionHandler exception_handler_;
  std::atomic<bool> stopping_{false};

  // Declared before the io_context: sessions that its destruction destroys
  // still unregister themselves.
  std::mutex sessions_mutex_;
  std::map<std::uint64_t, std::weak_ptr<Session>> sessions_;
  std::uint64_t next_session_ = 0;

  net::io_context ioc_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_;
  net::thread_pool pool_;
};

namespace {

// Not the request's fault: the peer went away or stopped mid-request, the
// time ran out, or Stop() closed the socket. Nobody to answer.
bool Quiet(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec.category() != http::make_error_code(http::error::end_of_stream).category();
}

std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

// Statuses whose answers carry no body.
bool Bodiless(int status) { return status / 100 == 1 || status == 204 || status == 304; }

// One connection: its requests one after the other, each read, handled on
// the pool, answered; everything but the handlers on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(HttpServer::Impl& server, tcp::socket socket, std::uint64_t id)
      : server_(server), stream_(std::move(socket)), id_(id) {}
  ~Session() { server_.Forget(id_); }

  void Start() {
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::ReadHead, shared_from_this()));
  }

  // From any thread, for Stop(): a connection waiting for a request is
  // closed at once; one whose request is being handled or answered closes
  // after its answer.
  void Close() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->reading_) return;
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->stream_.close();
    });
  }

 private:
  void ReadHead() {
    if (server_.stopping_) return;
    version_ = 11;
    keep_alive_ = false;
    head_only_ = false;
    route_ = nullptr;
    parser_.emplace();
    // The bound is checked once the route is known: a refused request's
    // body is never read.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    request_ = {};
    response_ = {};
    stream_.expires_after(server_.options_.io_timeout);
    reading_ = true;
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Session::OnHead, shared_from_this()));
  }

  void OnHead(beast::error_code ec, size_t) {
    reading_ = false;
    if (ec) return Refuse(ec);
    const auto& head = parser_->get();
    version_ = head.version();
    keep_alive_ = head.keep_alive();
    request_.method = View(head.method_string());
    head_only_ = request_.method == "HEAD";
    for (const auto& field : head) request_.headers.emplace_back(View(field.name_string()), View(field.value()));
    if (!ParseTarget(View(head.target()), request_)) {
      response_.status = 400;
      return Answer(true);
    }
    bool answered = true;  // so too when the filter throws
    server_.Guarded(request_, response_, [&] { answered = server_.filter_ && server_.filter_(request_, response_); });
    if (answered) return Answer(!parser_->is_done());
    server_.Guarded(request_, response_, [&] { route_ = server_.Find(request_, response_); });
    if (!route_) return Answer(!parser_->is_done());
    if (parser_->is_done()) return Handle();
    const auto length = parser_->content_length();
    if (length && *length > server_.options_.max_body_bytes) {
      response_.status = 413;
      return Answer(true);
    }
    parser_->body_limit(server_.options_.max_body_bytes);  // a chunked body's bound
    if (!beast::iequals(head[http::field::expect], "100-continue")) return ReadBody();
    continue_.emplace(http::status::continue_, version_);
    stream_.expires_after(server_.options_.io_timeout);
    http::async_write(stream_, *continue_, [self = shared_from_this()](beast::error_code write_ec, size_t) {
      if (!write_ec) self->ReadBody();
    });
  }

  void ReadBody() {
    if (server_.stopping_) return;
    stream_.expires_after(server_.options_.io_timeout);
    reading_ = true;
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::OnBody, shared_from_this()));
  }

  void OnBody(beast::error_code ec, size_t) {
    reading_ = false;
    if (ec) return Refuse(ec);
    request_.body = std::move(parser_->get().body());
    Handle();
  }

  // A request that could not be read: answered when the fault is the
  // request's, else the connection just ends.
  void Refuse(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      response_.status = 413;
      return Answer(true);
    }
    if (Quiet(ec)) return;
    response_.status = 400;
    Answer(true);
  }

  // The handler runs on the pool; the answer comes back to the strand. The
  // work guard keeps Serve() running until it has.
  void Handle() {
    stream_.expires_never();
    net::post(server_.pool_, [self = shared_from_this(), work = net::make_work_guard(server_.ioc_)] {
      self->server_.Guarded(self->request_, self->response_,
                            [&] { self->route_->handler(self->request_, self->response_); });
      net::post(self->stream_.get_executor(), [self] { self->Answer(false); });
    });
  }

  // Writes response_; `close` when the connection must end after it (part
  // of the request is unread, or it could not be read).
  void Answer(bool close) {
    server_.CompleteError(request_, response_);
    unread_ = close && !(parser_ && parser_->is_done());
    close = close || !keep_alive_ || server_.stopping_;
    answer_ = {};
    answer_.version(version_);
    if (response_.status < 100 || response_.status > 599) response_ = {500, {}, {}};
    if (Bodiless(response_.status)) response_.body.clear();
    answer_.result(static_cast<unsigned>(response_.status));
    for (const auto& [name, value] : response_.headers) answer_.insert(name, value);
    answer_.body() = std::move(response_.body);
    answer_.keep_alive(!close);
    if (head_only_) {
      answer_.content_length(answer_.body().size());
      answer_.body().clear();
    } else {
      answer_.prepare_payload();
    }
    stream_.expires_after(server_.options_.io_timeout);
    http::async_write(stream_, answer_, beast::bind_front_handler(&Session::OnWritten, shared_from_this(), close));
  }

  void OnWritten(bool close, beast::error_code ec, size_t) {
    if (ec) return;
    if (!close) return ReadHead();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (!unread_) return;
    linger_deadline_ = std::chrono::steady_clock::now() + kLingerTime;
    lingered_ = 0;
    Linger();
  }

  void Linger() {
    if (server_.stopping_ || lingered_ >= kLingerBytes) return;
    stream_.expires_at(linger_deadline_);
    reading_ = true;
    stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->reading_ = false;
      self->lingered_ += n;
      if (!ec) self->Linger();
    });
  }

  HttpServer::Impl& server_;
  beast::tcp_stream stream_;
  const std::uint64_t id_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> continue_;
  http::response<http::string_body> answer_;
  HttpRequest request_;
  HttpResponse response_;
  const RouteEntry* route_ = nullptr;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool head_only_ = false;
  bool reading_ = false;  // a read is pending: Close() may cut it
  bool unread_ = false;
  std::chrono::steady_clock::time_point linger_deadline_;
  size_t lingered_ = 0;
  std::array<char, 16 * 1024> drain_;
};

}  // namespace

const RouteEntry* HttpServer::Impl::Find(HttpRequest& request, HttpResponse& response) const {
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  std::vector<std::string> others;
  for (const RouteEntry& route : routes_) {
    std::smatch match;
    if (!std::regex_match(request.path, match, route.pattern)) continue;
    if (route.method == method) {
      request.matches.assign(match.begin(), match.end());
      return &route;
    }
    if (std::find(others.begin(), others.end(), route.method) == others.end()) others.push_back(route.method);
  }
  response.status = others.empty() ? 404 : 405;
  std::string allowed;
  for (const std::string& other : others) allowed += (allowed.empty() ? "" : ", ") + other;
  if (!others.empty()) response.SetHeader("Allow", allowed);
  return nullptr;
}

template <typename Call>
void HttpServer::Impl::Guarded(const HttpRequest& request, HttpResponse& response, Call call) const {
  try {
    call();
    return;
  } catch (...) {
    if (!exception_handler_) {
      response.status = 500;
      return;
    }
    try {
      exception_handler_(request, response, std::current_exception());
      return;
    } catch (...) {
    }
  }
  response.status = 500;
  response.body.clear();
}

void HttpServer::Impl::CompleteError(const HttpRequest& request, HttpResponse& response) const {
  if (response.status < 400 || !error_handler_) return;
  try {
    error_handler_(request, response);
  } catch (...) {
    response.body.clear();
  }
}

void HttpServer::Impl::Accept() {
  acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (stopping_ || !acceptor_.is_open()) return;
    if (ec) {
      retry_.expires_after(kAcceptPause);
      retry_.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) Accept();
      });
      return;
    }
    std::shared_ptr<Session> session;
    {
      std::lock_guard lock(sessions_mutex_);
      const std::uint64_t id = next_session_++;
      session = std::make_shared<Session>(*this, std::move(socket), id);
      sessions_[id] = session;
    }
    session->Start();
    Accept();
  });
}

void HttpServer::Impl::Stop() {
  stopping_ = true;
  net::post(acceptor_.get_executor(), [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    std::vector<std::shared_ptr<Session>> live;
    {
      std::lock_guard lock(sessions_mutex_);
      for (const auto& [id, session] : sessions_) {
        if (auto alive = session.lock()) live.push_back(std::move(alive));
      }
    }
    for (const auto& session : live) session->Close();
  });
}

HttpServer::HttpServer(Options options) : impl_(std::make_unique<Impl>(options)) {}

HttpServer::~HttpServer() = default;

void HttpServer::Route(std::string method, const std::string& pattern, Handler handler) {
  impl_->routes_.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

void HttpServer::SetFilter(Filter filter) { impl_->filter_ = std::move(filter); }

void HttpServer::SetErrorHandler(Handler handler) { impl_->error_handler_ = std::move(handler); }

void HttpServer::SetExceptionHandler(ExceptionHandler handler) { impl_->exception_handler_ = std::move(handler); }

int HttpServer::Bind(const std::string& host, int port) {
  const std::string where = "cannot listen on " + host + ":" + std::to_string(port) + ": ";
  tcp::resolver resolver(impl_->ioc_);
  beast::error_code ec;
  const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
  if (ec) throw std::runtime_error(where + ec.message());
  tcp::acceptor& acceptor = impl_->acceptor_;
  for (const auto& entry : endpoints) {
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptor.open(entry.endpoint().protocol(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(entry.endpoint(), ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor.local_endpoint().port();
  }
  beast::error_code ignored;
  acceptor.close(ignored);
  throw std::runtime_error(where + (ec ? ec.message() : "no address"));
}

void HttpServer::Serve() {
  impl_->Accept();
  impl_->ioc_.run();
  impl_->pool_.join();
}

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace varkel::hub
