#include "http/HttpServer.h"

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
#include <stdexcept>
#include <string_view>
#include <vector>

#include "http/RouteTable.h"
#include "platform/FreeMemory.h"
#include "platform/ListenSocket.h"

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
// What a connection may have buffered: a request's head (the parser's own
// bound is 8 KiB) or a chunked body's trailer, which the parser takes only
// whole. Bodies pass through in pieces.
constexpr size_t kBufferLimit = 16 * 1024;
// An answer this large was most likely made from a much larger tree of
// JSON values, now freed: the allocator is asked to give back what it
// keeps before the answer goes and again once it is written (its own
// text), or the freed memory stays with the process.
constexpr size_t kLargeAnswer = 1024 * 1024;

// A route's work; its method and pattern sit at the same place in the
// server's RouteTable.
struct RouteEntry {
  HttpServer::Handler handler;
  HttpServer::WaitingHandler waiting;
  HttpServer::Filter head;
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
  void Stop(bool end_waits);
  // A connection's end: `address` as Admit() gave it.
  void Forget(std::uint64_t id, const std::string& address) {
    std::lock_guard lock(sessions_mutex_);
    sessions_.erase(id);
    if (address.empty()) return;
    if (--per_address_[address] == 0) per_address_.erase(address);
  }
  // The address a new connection counts against ("" for loopback), or
  // nothing when one more is above a bound. Under sessions_mutex_.
  std::optional<std::string> Admit(const tcp::socket& socket);
  // Answers 503 on a connection over a bound, and closes it.
  void Turn(tcp::socket socket) const;
  // The route for the request, its matches filled in; else nothing, and the
  // answer says why (404, or 405 with the methods that would do).
  const RouteEntry* Find(HttpRequest& request, HttpResponse& response) const;
  // Runs a handler (or the filter) and turns what it throws into the answer.
  template <typename Call>
  void Guarded(const HttpRequest& request, HttpResponse& response, Call call) const;
  void CompleteError(const HttpRequest& request, HttpResponse& response) const;
  // On the pool, not on the thread that reads and writes: the walk of the
  // heap takes a while when it is large.
  void GiveBackLater() {
    if (trim_queued_.exchange(true)) return;
    net::post(pool_, [this, work = net::make_work_guard(ioc_)] {
      trim_queued_ = false;
      GiveBack();
    });
  }
  void GiveBack() const { give_back_ ? give_back_() : platform::ReturnFreedMemory(); }

  const Options options_;
  RouteTable table_;
  std::vector<RouteEntry> routes_;
  Filter filter_;
  Handler error_handler_;
  ExceptionHandler exception_handler_;
  std::function<void(int)> answer_observer_;
  std::function<void()> give_back_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> waits_ended_{false};  // a stop that answers every waiting request
  std::atomic<bool> trim_queued_{false};  // one give-back runs for any number of large answers

  // Declared before the io_context: sessions that its destruction destroys
  // still unregister themselves.
  std::mutex sessions_mutex_;
  std::map<std::uint64_t, std::weak_ptr<Session>> sessions_;
  std::map<std::string, size_t> per_address_;
  std::uint64_t next_session_ = 0;
  std::atomic<size_t> waiters_{0};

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

// No Transfer-Encoding, or exactly "chunked" (in any case) and nothing else.
bool OnlyChunked(const http::request_parser<http::string_body>::value_type& head) {
  size_t codings = 0;
  bool named = false;
  for (const auto& field : head) {
    if (field.name() != http::field::transfer_encoding) continue;
    named = true;
    std::string_view rest = View(field.value());
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      std::string_view coding = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
      while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
      if (coding.empty()) continue;
      if (++codings > 1 || !beast::iequals(beast::string_view(coding.data(), coding.size()), "chunked")) return false;
    }
  }
  return !named || codings == 1;
}

// The caller's IP address, an IPv4 one as such even on an IPv6 socket;
// nothing when the caller has gone already.
std::optional<net::ip::address> PeerAddress(const tcp::socket& socket) {
  beast::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return std::nullopt;
  auto address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) address = address.to_v6().to_v4();
  return address;
}

std::string PeerOf(const tcp::socket& socket) {
  const auto address = PeerAddress(socket);
  return address ? address->to_string() : "";
}

// Statuses whose answers carry no body.
bool Bodiless(int status) { return status / 100 == 1 || status == 204 || status == 304; }

// One connection: its requests one after the other, each read, handled on
// the pool, answered; everything but the handlers on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(HttpServer::Impl& server, tcp::socket socket, std::uint64_t id, std::string address)
      : server_(server),
        stream_(std::move(socket)),
        id_(id),
        address_(std::move(address)),
        peer_(PeerOf(stream_.socket())),
        buffer_(kBufferLimit),
        wait_timer_(stream_.get_executor()) {}
  ~Session() {
    if (waiting_) {
      --server_.waiters_;
      if (wait_.done) wait_.done();
    }
    server_.Forget(id_, address_);
  }

  void Start() {
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::ReadHead, shared_from_this()));
  }

  // From any thread, for a stop: a connection waiting for a request is
  // closed at once; one whose request is being handled, waits or is
  // answered closes after its answer, a waiting one answered now when
  // `end_wait` says so.
  void Close(bool end_wait) {
    net::post(stream_.get_executor(), [self = shared_from_this(), end_wait] {
      if (self->waiting_) {
        if (end_wait) self->EndWait(true);
        return;
      }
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
    woken_ = false;
    resume_ = false;
    ++request_number_;
    wait_ = {};
    route_ = nullptr;
    parser_.emplace();
    // The bound is checked once the route is known: a refused request's
    // body is never read.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    request_ = {};
    request_.peer = peer_;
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
    request_.from_loopback = address_.empty();
    head_only_ = request_.method == "HEAD";
    for (const auto& field : head) request_.headers.emplace_back(View(field.name_string()), View(field.value()));
    if (!ParseTarget(View(head.target()), request_)) {
      response_.status = 400;
      return Answer(true);
    }
    // Any other coding leaves the body's end unknown: what follows could
    // only be guessed at, and would be read as a request of its own.
    if (!OnlyChunked(head)) {
      response_.status = 501;
      return Answer(true);
    }
    bool answered = true;  // so too when a check throws
    server_.Guarded(request_, response_, [&] { answered = server_.filter_ && server_.filter_(request_, response_); });
    if (answered) return Answer(!parser_->is_done());
    server_.Guarded(request_, response_, [&] { route_ = server_.Find(request_, response_); });
    if (!route_) return Answer(!parser_->is_done());
    answered = true;
    server_.Guarded(request_, response_, [&] { answered = route_->head && route_->head(request_, response_); });
    if (answered) return Answer(!parser_->is_done());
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

  // The handler runs on the pool; the answer (or the wait) comes back to
  // the strand. The work guard keeps Serve() running until it has.
  void Handle() {
    stream_.expires_never();
    net::post(server_.pool_, [self = shared_from_this(), work = net::make_work_guard(server_.ioc_)] {
      std::optional<HttpServer::Wait> wait;
      self->server_.Guarded(self->request_, self->response_, [&] {
        if (!self->route_->waiting) return self->route_->handler(self->request_, self->response_);
        std::weak_ptr<Session> weak = self;
        wait = self->route_->waiting(self->request_, self->response_, [weak, number = self->request_number_] {
          if (auto alive = weak.lock()) {
            net::post(alive->stream_.get_executor(), [alive, number] { alive->Wake(number); });
          }
        });
      });
      // What made a large answer is freed by now: given back before the
      // answer goes, so that the caller who has it finds the hub small again.
      if (self->response_.body.size() >= kLargeAnswer) self->server_.GiveBack();
      net::post(self->stream_.get_executor(), [self, wait = std::move(wait)]() mutable {
        if (!wait) return self->Answer(false);
        self->BeginWait(std::move(*wait));
      });
    });
  }

  // A waiting request holds a timer and a read that notices the caller
  // leave (keeping what it sends next), no thread.
  void BeginWait(HttpServer::Wait wait) {
    if (server_.waiters_.fetch_add(1) >= server_.options_.max_waiters) {
      --server_.waiters_;
      if (wait.done) wait.done();
      response_.status = 503;
      response_.body.clear();
      response_.SetHeader("Retry-After", "1");
      return Answer(false);
    }
    wait_ = std::move(wait);
    waiting_ = true;
    if (woken_ || server_.waits_ended_) return EndWait(true);
    wait_timer_.expires_after(wait_.limit);
    wait_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->EndWait(true);
    });
    Watch();
  }

  // `number`: the request it was for; a late call for one before is ignored.
  void Wake(std::uint64_t number) {
    if (number != request_number_) return;
    if (waiting_) return EndWait(true);
    woken_ = true;  // the handler has not returned yet
  }

  void Watch() {
    const size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) return;
    watching_ = true;
    stream_.socket().async_read_some(buffer_.prepare(room),
                                     [self = shared_from_this()](beast::error_code ec, size_t n) {
                                       self->watching_ = false;
                                       self->buffer_.commit(n);
                                       if (!self->waiting_) {
                                         if (self->resume_) self->ReadHead();
                                         return;
                                       }
                                       if (ec) return self->EndWait(false);
                                       self->Watch();
                                     });
  }

  // The wait is over: answered, or (the caller has gone) dropped.
  void EndWait(bool answer) {
    if (!waiting_) return;
    waiting_ = false;
    --server_.waiters_;
    wait_timer_.cancel();
    beast::error_code ignored;
    if (watching_) stream_.socket().cancel(ignored);
    if (!answer) {
      if (wait_.done) wait_.done();
      stream_.socket().close(ignored);
      return;
    }
    net::post(server_.pool_, [self = shared_from_this(), work = net::make_work_guard(server_.ioc_)] {
      self->server_.Guarded(self->request_, self->response_, [&] {
        if (self->wait_.answer) self->wait_.answer(self->response_);
      });
      if (self->response_.body.size() >= kLargeAnswer) self->server_.GiveBack();
      if (self->wait_.done) self->wait_.done();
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
    if (server_.answer_observer_) server_.answer_observer_(response_.status);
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
    if (answer_.body().capacity() >= kLargeAnswer) {
      answer_.body() = std::string();
      server_.GiveBackLater();
    }
    if (ec) return;
    if (!close && watching_) {
      resume_ = true;  // once the cancelled read has given back what it read
      return;
    }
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
  const std::string address_;
  const std::string peer_;
  beast::flat_buffer buffer_;
  net::steady_timer wait_timer_;
  HttpServer::Wait wait_;
  bool waiting_ = false;   // counted among the waiters
  bool woken_ = false;     // before the wait began
  bool watching_ = false;  // the waiting caller's read is pending
  bool resume_ = false;    // read the next request once that read is back
  std::uint64_t request_number_ = 0;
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
  RouteTable::Found found = table_.Find(request.method == "HEAD" ? "GET" : request.method, request.path);
  if (found.route) {
    request.matches = std::move(found.matches);
    return &routes_[*found.route];
  }
  const std::vector<std::string>& others = found.others;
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
      if (const auto address = Admit(socket)) {
        const std::uint64_t id = next_session_++;
        session = std::make_shared<Session>(*this, std::move(socket), id, *address);
        sessions_[id] = session;
      }
    }
    if (session) {
      session->Start();
    } else {
      Turn(std::move(socket));
    }
    Accept();
  });
}

std::optional<std::string> HttpServer::Impl::Admit(const tcp::socket& socket) {
  if (sessions_.size() >= options_.max_connections) return std::nullopt;
  const auto address = PeerAddress(socket);
  if (!address) return std::nullopt;  // gone already
  if (address->is_loopback()) return std::string();
  std::string key = address->to_string();
  size_t& count = per_address_[key];
  if (count >= options_.max_connections_per_address) {
    if (count == 0) per_address_.erase(key);
    return std::nullopt;
  }
  ++count;
  return key;
}

// Written at once without waiting: a fresh connection's send buffer takes
// it. What the caller has sent already is read first, so that closing does
// not reset the answer away.
void HttpServer::Impl::Turn(tcp::socket socket) const {
  beast::error_code ec;
  socket.non_blocking(true, ec);
  std::array<char, 4096> sink;
  // The request line, when it came with the first bytes: the refusal names
  // the method and path it turned away.
  std::string first;
  for (int i = 0; i < 16 && !ec; ++i) {
    const size_t n = socket.read_some(net::buffer(sink), ec);
    if (i == 0) first.assign(sink.data(), n);
  }
  ec = {};
  HttpRequest none;
  none.peer = PeerOf(socket);
  if (const size_t end = first.find("\r\n"); end != std::string::npos) {
    const std::string_view line = std::string_view(first).substr(0, end);
    const size_t space = line.find(' ');
    const size_t second = space == std::string_view::npos ? space : line.find(' ', space + 1);
    if (second != std::string_view::npos && ParseTarget(line.substr(space + 1, second - space - 1), none)) {
      none.method = std::string(line.substr(0, space));
    } else {
      none.path.clear();
    }
  }
  HttpResponse busy{503, {{"Retry-After", "1"}}, {}};
  CompleteError(none, busy);
  http::response<http::string_body> answer{http::status::service_unavailable, 11};
  for (const auto& [name, value] : busy.headers) answer.insert(name, value);
  answer.body() = std::move(busy.body);
  answer.keep_alive(false);
  answer.prepare_payload();
  if (answer_observer_) answer_observer_(busy.status);
  http::write(socket, answer, ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

void HttpServer::Impl::Stop(bool end_waits) {
  stopping_ = true;
  if (end_waits) waits_ended_ = true;
  net::post(acceptor_.get_executor(), [this, end_waits] {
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
    for (const auto& session : live) session->Close(end_waits);
  });
}

HttpServer::HttpServer(Options options) : impl_(std::make_unique<Impl>(options)) {}

HttpServer::~HttpServer() = default;

void HttpServer::Route(std::string method, const std::string& pattern, Handler handler, Filter head) {
  impl_->table_.Add(std::move(method), pattern);
  impl_->routes_.push_back({std::move(handler), {}, std::move(head)});
}

void HttpServer::RouteWaiting(std::string method, const std::string& pattern, WaitingHandler handler, Filter head) {
  impl_->table_.Add(std::move(method), pattern);
  impl_->routes_.push_back({{}, std::move(handler), std::move(head)});
}

void HttpServer::SetFilter(Filter filter) { impl_->filter_ = std::move(filter); }

void HttpServer::SetErrorHandler(Handler handler) { impl_->error_handler_ = std::move(handler); }

void HttpServer::SetExceptionHandler(ExceptionHandler handler) { impl_->exception_handler_ = std::move(handler); }

void HttpServer::SetGiveBack(std::function<void()> give_back) { impl_->give_back_ = std::move(give_back); }

void HttpServer::SetAnswerObserver(std::function<void(int)> observer) { impl_->answer_observer_ = std::move(observer); }

int HttpServer::Bind(const std::string& host, int port) {
  const std::string where = "cannot listen on " + host + ":" + std::to_string(port) + ": ";
  tcp::resolver resolver(impl_->ioc_);
  beast::error_code ec;
  const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
  if (ec) throw std::runtime_error(where + ec.message());
  tcp::acceptor& acceptor = impl_->acceptor_;
  std::string why = "no address";
  for (const auto& entry : endpoints) {
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptor.open(entry.endpoint().protocol(), ec);
    std::error_code claimed;
    if (!ec) claimed = platform::ClaimListeningAddress(static_cast<std::uintptr_t>(acceptor.native_handle()));
    if (!ec && !claimed) acceptor.bind(entry.endpoint(), ec);
    if (!ec && !claimed) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec && !claimed) return acceptor.local_endpoint().port();
    why = claimed ? claimed.message() : ec.message();
  }
  beast::error_code ignored;
  acceptor.close(ignored);
  throw std::runtime_error(where + why);
}

void HttpServer::Serve() {
  impl_->Accept();
  impl_->ioc_.run();
  impl_->pool_.join();
}

void HttpServer::StopTaking() { impl_->Stop(false); }

void HttpServer::Stop() { impl_->Stop(true); }

}  // namespace varkel::hub
