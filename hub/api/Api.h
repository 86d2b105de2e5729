// The hub's HTTP/JSON interface (docs/hub.md, docs/openapi.json): the
// checks every request passes first (host, origin, token, CORS), the body
// of an answer no handler gave one, the status of a refusal, and each
// resource's routes (the *Routes files), set in the order they are matched.
// Runs on the hub's own HttpServer; commands go to the Hub's queues.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ops/Health.h"
#include "jobs/Hub.h"
#include "ops/RefusalNews.h"
#include "security/Security.h"

namespace varkel::hub {

class HttpServer;
class HubRolloutHost;
class Metrics;
class Reconciler;
class Rollouts;
class Submitter;

class Api {
 public:
  // With `desired`, the desired states' routes too (DesiredRoutes.h).
  explicit Api(Hub& hub, Reconciler* desired = nullptr);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Binds the settings' address; the port actually bound (settings' port 0
  // lets the system pick one). Throws std::runtime_error when it cannot.
  int Bind();
  // Serves until Stop().
  void Serve();
  // As HttpServer's: the first takes no more callers, the second also
  // answers those still waiting for a job.
  void StopTaking();
  void Stop();

  // Called with every answer of status 400 or more, on the thread that
  // made it; it must not block. Set before Serve().
  void WhenRefused(std::function<void(const RefusalNews&)> observer) { refused_ = std::move(observer); }

 private:
  void Routes();

  Hub& hub_;
  Reconciler* desired_;
  Gate gate_;
  // The way in of every register command.
  std::unique_ptr<Submitter> submitter_;
  // Fed by the hub's and the server's callbacks.
  std::shared_ptr<Metrics> metrics_;
  std::unique_ptr<HttpServer> server_;
  // The rollouts' coordinator, which goes before the hub it submits to.
  std::unique_ptr<HubRolloutHost> rollout_host_;
  std::unique_ptr<Rollouts> rollouts_;
  std::function<void(const RefusalNews&)> refused_;
};

}  // namespace varkel::hub
