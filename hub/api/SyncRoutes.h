// The HTTP routes of goods and barcodes sync on a register: sync (preview or
// apply), its snapshots and their restore, and the drift check. Each sync,
// restore and drift is a job, queued through the API's own submit (202,
// ?wait=N, Idempotency-Key); the desired state is checked whole before the
// job is made. Every one of them reads the register and shows what it
// holds, so each needs the token's `read` on it; an apply or a restore's
// apply needs the right to write its kind of data as well.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "http/HttpServer.h"
#include "jobs/Hub.h"

namespace varkel::hub {

struct SyncRouteKit {
  // Queues the command for the register named by the path's first group.
  std::function<std::optional<HttpServer::Wait>(const HttpRequest&, HttpResponse&, const Command&, ToolRequest,
                                                std::function<void()>)>
      submit;
  // What the path's head alone tells, for a caller whose token may do
  // `operation` on the register: a known register, the wait, the key
  // (`command`), and an upload's media type (`upload`).
  std::function<HttpServer::Filter(Operation)> known;
  std::function<HttpServer::Filter(Operation)> command;
  std::function<HttpServer::Filter(Operation)> upload;
  // Refuses (403 `forbidden`) a caller whose token may not do `operation` on
  // the path's register.
  std::function<void(const HttpRequest&, Operation)> require;
  std::function<std::string(const std::string& tail)> register_path;
  std::function<void(HttpResponse&, int, const nlohmann::json&)> send;
};

void AddSyncRoutes(HttpServer& server, Hub& hub, const SyncRouteKit& kit);

}  // namespace varkel::hub
