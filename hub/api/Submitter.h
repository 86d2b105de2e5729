// A register command's way in at the edge, one for every route that queues
// one: what a route's head alone tells before its body is read (the token's
// right, a known register, the wait, the Idempotency-Key, an upload's media
// type), the submit that queues the command, and the answer with its job
// now or once it has finished, a waiting caller holding no thread. A
// rollout's drift and restore queue one job per register through it too.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/HttpServer.h"
#include "jobs/Hub.h"
#include "security/Security.h"

namespace varkel::hub {

class Waiters;

class Submitter {
 public:
  using JobAnswer = std::function<void(HttpResponse&)>;

  Submitter(Hub& hub, const Gate& gate);
  ~Submitter();
  Submitter(const Submitter&) = delete;
  Submitter& operator=(const Submitter&) = delete;

  // A register route's head: a register the token may do `operation` on,
  // known, and the wait; with the key (KnownCommand); with an upload's
  // media type (KnownUpload). The right comes first, so that a token
  // learns nothing of registers beyond it.
  HttpServer::Filter Known(Operation operation) const;
  HttpServer::Filter KnownCommand(Operation operation) const;
  HttpServer::Filter KnownUpload(Operation operation) const;
  // Refuses (403 `forbidden`) a caller whose token may not do `operation`
  // on the path's register.
  void Require(const HttpRequest& req, Operation operation) const;

  // Queues a command for the path's register and answers with its job; a
  // repeated idempotency key answers with the job it made before.
  std::optional<HttpServer::Wait> Submit(const HttpRequest& req, HttpResponse& res, const Command& command,
                                         ToolRequest request, size_t lines, std::function<void()> wake) const;
  // Answers with the job now, or once it has finished or the wait is over.
  std::optional<HttpServer::Wait> Later(const std::string& id, std::chrono::milliseconds wait,
                                        std::function<void()> wake, const JobAnswer& answer, HttpResponse& res) const;

  // Queues one register's part of a rollout's request in the caller's name:
  // the request's key (the caller's, the request's own) is made this
  // register's, so that the same request again gives the job it made
  // before (`repeated`) and queues nothing. Throws Refused as Hub::Submit.
  Hub::Submitted SubmitPart(const HttpRequest& req, const std::string& register_id, const std::string& rollout,
                            const Command& command, ToolRequest request) const;
  // Answers with `answer` now, or once every one of the jobs has finished
  // or the wait is over.
  std::optional<HttpServer::Wait> LaterAll(const std::vector<std::string>& ids, std::chrono::milliseconds wait,
                                           std::function<void()> wake, const JobAnswer& answer,
                                           HttpResponse& res) const;

 private:
  Hub& hub_;
  const Gate& gate_;
  // Shared with the hub's callback, which may outlive the edge.
  std::shared_ptr<Waiters> waiters_;
};

}  // namespace varkel::hub
