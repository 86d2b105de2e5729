// The hub's HTTP/1.1 server: accepts connections on one address, reads
// requests (keep-alive, bodies bounded, read and write time-outs), routes
// each by method and path pattern to a handler, and writes the answers.
// Handlers run on a pool of their own threads, never on the one that reads
// and writes; a request that waits for an event (a caller waiting for a
// job) holds no thread at all while it waits. A request that cannot be read
// is answered 400, a body over the bound 413 before it is read, a transfer
// coding other than chunked 501, a path no route knows 404 (405 when another
// method's route knows it). Every resource a caller can take is bounded:
// connections (in all and per address beyond loopback: 503 and closed at
// once above it), waiting requests (503), the bytes buffered for a request's
// head and a chunked body's trailer. After an answer of a megabyte or more
// the memory freed meanwhile is given back to the system.
// Built on Boost.Beast, which stays inside: callers see HttpMessage.h only.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/HttpMessage.h"

namespace varkel::hub {

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
  // Sees each request before it is routed, its body not yet read; true when
  // it has answered it. It must not block.
  using Filter = std::function<bool(const HttpRequest&, HttpResponse&)>;
  using ExceptionHandler = std::function<void(const HttpRequest&, HttpResponse&, std::exception_ptr)>;

  struct Options {
    size_t max_body_bytes = 16 * 1024 * 1024;
    size_t handler_threads = 64;
    // For reading a request (its head, then its body) and for writing an
    // answer; also how long a kept-alive connection may stay idle.
    std::chrono::milliseconds io_timeout = std::chrono::seconds(30);
    size_t max_connections = 256;
    // Connections from one address other than a loopback one.
    size_t max_connections_per_address = 64;
    size_t max_waiters = 1024;
  };

  // A request that waits for an event. The server answers it once, with
  // what `answer` (run on a handler thread) gives then: when it is woken,
  // when `limit` has passed, or at Stop(). A waiter whose connection ends
  // first is dropped unanswered. `done` runs once either way, after.
  struct Wait {
    std::chrono::milliseconds limit{0};
    std::function<void(HttpResponse&)> answer;
    std::function<void()> done;
  };
  // Answers `res` at once and returns nothing, or returns the Wait. `wake`
  // may be called from any thread at any time, also before the handler has
  // returned; a call after the wait has ended does nothing.
  using WaitingHandler =
      std::function<std::optional<Wait>(const HttpRequest&, HttpResponse&, std::function<void()> wake)>;

  explicit HttpServer(Options options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Routes, filter and handlers are set before Serve(). A route's pattern
  // (as RoutePattern.h reads it; std::invalid_argument for what it does not)
  // must match the whole decoded path; the first route that matches is
  // taken. HEAD is answered by GET's routes, without the body.
  // A route's `head` check sees the request once it is routed (its matches
  // filled in), its body not yet read; like the filter, true when it has
  // answered it, and it must not block.
  void Route(std::string method, const std::string& pattern, Handler handler, Filter head = {});
  void RouteWaiting(std::string method, const std::string& pattern, WaitingHandler handler, Filter head = {});
  void SetFilter(Filter filter);
  // Called for every answer of status 400 or more before it is written,
  // whoever made it (a handler, the filter, or the server itself). For a
  // connection turned away over the bound, the request holds the caller's
  // address, and the method and path of the request line it had sent by
  // then (empty when none had come whole).
  void SetErrorHandler(Handler handler);
  // Turns what a handler or the filter threw into an answer.
  void SetExceptionHandler(ExceptionHandler handler);
  // Told the status of every answer as it is written, whoever made it (the
  // server's own 400, 413, 501 and 503 included), on the server's threads;
  // it must not block.
  void SetAnswerObserver(std::function<void(int status)> observer);
  // What gives freed memory back to the system after a large answer;
  // platform::ReturnFreedMemory unless set.
  void SetGiveBack(std::function<void()> give_back);

  // Listens on `host` ("127.0.0.1", "::1", "localhost", "0.0.0.0") at `port`
  // (0: any free port); the port bound. Throws std::runtime_error.
  int Bind(const std::string& host, int port);
  // Serves until Stop(), on the calling thread.
  void Serve();
  // From any thread: takes no more connections and closes the idle ones;
  // the handlers running and the requests waiting for a job go on, and
  // their connections close once answered.
  void StopTaking();
  // From any thread: StopTaking(), and every waiting request is answered
  // now; then Serve() returns.
  void Stop();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace varkel::hub
