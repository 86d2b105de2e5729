#include "api/Api.h"

#include <functional>

#include "api/AuditRoutes.h"
#include "api/DesiredRoutes.h"
#include "api/JobRoutes.h"
#include "api/OpsRoutes.h"
#include "api/PageRoutes.h"
#include "api/RegisterRoutes.h"
#include "api/Requests.h"
#include "api/RolloutRoutes.h"
#include "api/Submitter.h"
#include "api/SyncRoutes.h"
#include "desired/Reconciler.h"
#include "http/HttpServer.h"
#include "jobs/CommandTable.h"
#include "ops/Metrics.h"
#include "rollouts/RolloutHost.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// An answer of 400 or more that no handler gave a body: the body for its
// status.
void Complete(HttpResponse& res) {
  if (!res.body.empty()) return;
  std::string code = "error";
  std::string message = "the request failed";
  if (res.status == 404) code = "not_found", message = "no such resource";
  if (res.status == 405) code = "method_not_allowed", message = "this method is not allowed here";
  if (res.status == 413) code = "body_too_large", message = "the body is larger than the hub takes";
  if (res.status == 400) code = "bad_request", message = "the request could not be read";
  if (res.status == 501) code = "not_implemented", message = "the hub takes no transfer coding but chunked";
  if (res.status == 503) {
    code = "busy", message = "the hub has as many connections or waiting callers as it takes; try again shortly";
  }
  SendJson(res, res.status, {{"error", {{"code", code}, {"message", message}}}});
}

// The answer's error code, or the kind of failure of a failed job answered
// with its outcome's status.
std::string ErrorCode(const HttpResponse& res) {
  const json body = json::parse(res.body, nullptr, false);
  if (!body.is_object()) return "";
  const auto code = body.find("error");
  if (code != body.end() && code->is_object() && code->contains("code") && (*code)["code"].is_string()) {
    return (*code)["code"].get<std::string>();
  }
  const auto failure = body.find("failure");
  if (failure != body.end() && failure->is_object() && failure->contains("kind") && (*failure)["kind"].is_string()) {
    return (*failure)["kind"].get<std::string>();
  }
  return "";
}

}  // namespace

Api::Api(Hub& hub, Reconciler* desired)
    : hub_(hub),
      desired_(desired),
      gate_(RightsOf(hub.Config()), hub.Config().allowed_origins),
      submitter_(std::make_unique<Submitter>(hub, gate_)),
      metrics_(std::make_shared<Metrics>()),
      server_(std::make_unique<HttpServer>(
          HttpServer::Options{hub.Config().max_body_bytes, 64, std::chrono::seconds(30), hub.Config().max_connections,
                              hub.Config().max_connections_per_address, hub.Config().max_waiters})) {
  hub_.Observe([metrics = metrics_](const JobNews& news) { metrics->Heard(news); });
  rollout_host_ = std::make_unique<HubRolloutHost>(hub_, kGoodsSyncApply, &SyncRequestOf);
  rollouts_ = std::make_unique<Rollouts>(hub_.Records(), *rollout_host_);
  hub_.Observe([wake = rollouts_->Waker()](const JobNews& news) {
    if (news.state != JobState::kQueued) wake();
  });
  if (desired_ != nullptr) {
    // A rollout that sets desired states sets them here, and hears of each
    // change of them.
    rollout_host_->Follow(
        {[desired = desired_](const std::string& register_id, const json& body, bool enforce,
                              const std::string& caller) {
           return desired->Set(register_id, "goods", body, enforce, caller);
         },
         [desired = desired_](const std::string& register_id) { return desired->Find(register_id, "goods"); }});
    desired_->Observe([wake = rollouts_->Waker()](const DesiredNews&) { wake(); });
  }
  server_->SetAnswerObserver([metrics = metrics_](int status) { metrics->Answered(status); });
  Routes();
}

Api::~Api() = default;

int Api::Bind() { return server_->Bind(hub_.Config().listen_host, hub_.Config().listen_port); }

void Api::Serve() { server_->Serve(); }

void Api::StopTaking() { server_->StopTaking(); }

void Api::Stop() { server_->Stop(); }

void Api::Routes() {
  HttpServer& s = *server_;

  // A named origin's page reads every answer, refusals included.
  s.SetFilter([this](const HttpRequest& req, HttpResponse& res) {
    const Caller caller{req.path,   req.Header("Host"),           req.Header("Origin"), req.Header("Authorization"),
                        req.method, req.Header("Sec-Fetch-Site"), req.from_loopback};
    if (gate_.CrossOriginAllowed(caller.origin)) {
      res.SetHeader("Access-Control-Allow-Origin", caller.origin);
      res.SetHeader("Vary", "Origin");
      res.SetHeader("Access-Control-Expose-Headers", "Location");
    }
    if (const auto refusal = gate_.Check(caller)) {
      SendJson(res, RefusalStatus(refusal->code),
               {{"error", {{"code", refusal->code}, {"message", refusal->message}}}});
      if (res.status == 401) res.SetHeader("WWW-Authenticate", "Bearer");
      return true;
    }
    if (!gate_.Preflight(caller)) return false;
    res.SetHeader("Access-Control-Allow-Methods", "GET, PUT, POST, DELETE");
    res.SetHeader("Access-Control-Allow-Headers", "Authorization, Content-Type, Idempotency-Key");
    res.SetHeader("Access-Control-Max-Age", "600");
    // Chrome asks so before a public page may call a local service.
    if (Lower(req.Header("Access-Control-Request-Private-Network")) == "true") {
      res.SetHeader("Access-Control-Allow-Private-Network", "true");
    }
    res.status = 204;
    return true;
  });

  s.SetErrorHandler([this](const HttpRequest& req, HttpResponse& res) {
    Complete(res);
    if (refused_) refused_({req.method, req.path, res.status, ErrorCode(res), req.peer});
  });

  s.SetExceptionHandler([](const HttpRequest&, HttpResponse& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const Refused& e) {
      SendJson(res, RefusalStatus(e), e.Body());
    } catch (const std::exception& e) {
      SendJson(res, 500, {{"error", {{"code", "internal"}, {"message", e.what()}}}});
    }
  });

  AddPageRoutes(s);
  DesiredOf desired_now;
  if (desired_ != nullptr) {
    desired_now = [desired = desired_](const std::string& register_id) {
      std::vector<Metrics::DesiredNow> now;
      for (const char* kind : {"goods", "barcodes"}) {
        if (const std::optional<DesiredRecord> record = desired->Find(register_id, kind)) {
          std::optional<long long> pending;
          if (record->pending) pending = record->pending->add + record->pending->change + record->pending->del;
          now.push_back({record->kind, NameOf(record->state), pending, record->last_verified});
        }
      }
      return now;
    };
  }
  AddOpsRoutes(s, hub_, gate_, *metrics_, std::move(desired_now));
  AddRegisterRoutes(s, hub_, gate_, *submitter_);
  AddSyncRoutes(s, hub_, *submitter_);
  if (desired_ != nullptr) AddDesiredRoutes(s, hub_, *desired_, gate_, *submitter_);

  AddRolloutRoutes(s, hub_, *rollouts_, gate_, *submitter_, desired_);
  AddJobRoutes(s, hub_, gate_, *submitter_);
  AddAuditRoutes(s, hub_, gate_);
}

}  // namespace varkel::hub
