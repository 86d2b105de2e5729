// The HTTP routes of goods and barcodes sync on a register: sync (preview or
// apply), its snapshots and their restore, and the drift check. Each sync,
// restore and drift is a job, queued through the API's own submit (202,
// ?wait=N, Idempotency-Key); the desired state is checked whole before the
// job is made.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "HttpServer.h"
#include "Hub.h"

namespace varkel::hub {

struct SyncRouteKit {
  // Queues the command for the register named by the path's first group.
  std::function<std::optional<HttpServer::Wait>(const HttpRequest&, HttpResponse&, const Command&, ToolRequest,
                                                std::function<void()>)>
      submit;
  // What the path's head alone tells: a known register, the wait, the key
  // (`command`), and an upload's media type (`upload`).
  HttpServer::Filter known;
  HttpServer::Filter command;
  HttpServer::Filter upload;
  std::function<std::string(const std::string& tail)> register_path;
  std::function<void(HttpResponse&, int, const nlohmann::json&)> send;
};

void AddSyncRoutes(HttpServer& server, Hub& hub, const SyncRouteKit& kit);

}  // namespace varkel::hub
