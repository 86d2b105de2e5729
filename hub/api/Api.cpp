#include "api/Api.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <vector>

#include "api/AuditRequest.h"
#include "api/JsonList.h"
#include "api/Requests.h"
#include "api/Submitter.h"
#include "jobs/CommandTable.h"
#include "http/HttpServer.h"
#include "base/HubError.h"
#include "base/JsonBody.h"
#include "ops/Metrics.h"
#include "exchange/Records.h"
#include "rollouts/RolloutHost.h"
#include "api/RolloutRoutes.h"
#include "api/SyncRoutes.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// How many jobs a list may give: 50 unless asked, at most 500.
size_t LimitOf(const HttpRequest& req) {
  if (!req.HasParam("limit")) return 50;
  const std::string text = req.Param("limit");
  size_t limit = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
  if (ec != std::errc() || end != text.data() + text.size() || limit < 1 || limit > 500) {
    throw HubError(400, "bad_request", "\"limit\" must be a number of jobs from 1 to 500", json{{"field", "limit"}});
  }
  return limit;
}

// An upload's exchange file: built from JSON items, or the body itself when
// the caller sends the file.
std::string UploadFile(const HttpRequest& req, const char* key, std::string (*build)(const json&)) {
  CheckMediaType(req);
  if (IsFile(MediaType(req))) return req.body;
  const json body = ParseJsonBody(req.body, kMaxJsonDepth, &ParseUpload);
  if (body.is_object()) {
    if (!body.contains(key)) {
      throw HubError(400, "bad_request", std::string("the body needs \"") + key + "\": an array of items",
                     json{{"field", key}});
    }
    for (const auto& [name, value] : body.items()) {
      if (name != key) throw HubError(400, "bad_request", "unknown field \"" + name + "\"", json{{"field", name}});
    }
    return build(body[key]);
  }
  return build(body);
}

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

// The registers whose data the request's token may read, in the settings' order.
std::vector<std::string> Readable(const Gate& gate, const HttpRequest& req, const Settings& settings) {
  std::vector<std::string> ids;
  for (const auto& r : settings.registers) {
    if (gate.Allows(req.Header("Authorization"), r.id, Operation::kRead)) ids.push_back(r.id);
  }
  return ids;
}

}  // namespace

Api::Api(Hub& hub)
    : hub_(hub),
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
      SendJson(res, refusal->status, {{"error", {{"code", refusal->code}, {"message", refusal->message}}}});
      if (refusal->status == 401) res.SetHeader("WWW-Authenticate", "Bearer");
      return true;
    }
    if (!gate_.Preflight(caller)) return false;
    res.SetHeader("Access-Control-Allow-Methods", "GET, POST, DELETE");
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

  const auto page = [](const HttpRequest&, HttpResponse& res) {
    res.SetContent(kWebPage, "text/html; charset=utf-8");
    res.SetHeader("Content-Security-Policy",
                  "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                  "script-src 'self' 'unsafe-inline'");
    res.SetHeader("X-Content-Type-Options", "nosniff");
  };
  s.Route("GET", "/", page);
  s.Route("GET", "/index.html", page);
  s.Route("GET", "/api/v1/openapi.json",
          [](const HttpRequest&, HttpResponse& res) { res.SetContent(kOpenApi, kJson); });

  s.Route("GET", "/api/v1/health", [this](const HttpRequest&, HttpResponse& res) {
    const HealthAnswer health = HealthOf(hub_.JournalWritable(), hub_.Registers());
    SendJson(res, health.status, health.body);
  });
  s.Route("GET", "/metrics", [this](const HttpRequest&, HttpResponse& res) {
    std::vector<Metrics::RegisterNow> now;
    for (const json& r : hub_.Registers()) {
      const json& reachable = r["reachability"]["reachable"];
      now.push_back({r["id"], r["queue_length"],
                     reachable.is_boolean() ? std::optional<bool>(reachable.get<bool>()) : std::nullopt});
    }
    res.SetContent(metrics_->Text(now, hub_.JournalBytes()), "text/plain; version=0.0.4; charset=utf-8");
  });
  // A token sees the registers it may read, and no others.
  s.Route("GET", "/api/v1/registers", [this](const HttpRequest& req, HttpResponse& res) {
    const std::vector<std::string> readable = Readable(gate_, req, hub_.Config());
    json registers = json::array();
    for (json& r : hub_.Registers()) {
      if (std::find(readable.begin(), readable.end(), r["id"]) != readable.end()) registers.push_back(std::move(r));
    }
    SendJson(res, 200, {{"registers", registers}});
  });
  // What can be told from a register route's head alone is answered before
  // its body is read: the token's right, the register, the wait, an
  // upload's media type. The right comes first, so that a token learns
  // nothing of registers beyond it.
  const Submitter& submitter = *submitter_;
  const auto known = [&submitter](Operation operation) { return submitter.Known(operation); };
  const auto known_command = [&submitter](Operation operation) { return submitter.KnownCommand(operation); };
  const auto known_upload = [&submitter](Operation operation) { return submitter.KnownUpload(operation); };

  s.Route(
      "GET", RegisterPath(""),
      [this](const HttpRequest& req, HttpResponse& res) {
        const auto r = hub_.RegisterJson(req.matches[1]);
        if (!r) throw HubError(404, "unknown_register", "no register \"" + req.matches[1] + "\"");
        SendJson(res, 200, *r);
      },
      known(Operation::kRead));

  // Answers with the job now, or once it has finished or the wait is over.
  const auto later = [&submitter](const std::string& id, std::chrono::milliseconds wait, std::function<void()> wake,
                                  const Submitter::JobAnswer& answer, HttpResponse& res) {
    return submitter.Later(id, wait, std::move(wake), answer, res);
  };
  // Queues a command and answers with its job.
  const auto submit = [&submitter](const HttpRequest& req, HttpResponse& res, const Command& command,
                                   ToolRequest request, size_t lines, std::function<void()> wake) {
    return submitter.Submit(req, res, command, std::move(request), lines, std::move(wake));
  };
  const auto readout = [submit](const Command& command) {
    return [submit, command](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
      ToolRequest request;
      request.arguments = {std::to_string(command.code), kExchangeFile};
      request.read_output = true;
      return submit(req, res, command, std::move(request), 0, std::move(wake));
    };
  };
  const auto upload = [submit](const Command& command, const char* key, std::string (*build)(const json&)) {
    return [submit, command, key, build](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
      ToolRequest request;
      request.arguments = {std::to_string(command.code), kExchangeFile};
      request.input = UploadFile(req, key, build);
      const size_t lines = CountLines(*request.input);
      return submit(req, res, command, std::move(request), lines, std::move(wake));
    };
  };

  s.RouteWaiting("POST", RegisterPath("/goods"), upload(kGoodsUpload, "goods", &GoodsFile),
                 known_upload(Operation::kGoods));
  s.RouteWaiting("GET", RegisterPath("/goods"), readout(kPriceList), known_command(Operation::kRead));
  s.RouteWaiting("GET", RegisterPath("/sales"), readout(kSales), known_command(Operation::kRead));
  s.RouteWaiting("POST", RegisterPath("/packaging"), upload(kPackagingUpload, "packaging", &PackagingFile),
                 known_upload(Operation::kPackaging));
  s.RouteWaiting("GET", RegisterPath("/packaging/sales"), readout(kPackagingSales), known_command(Operation::kRead));
  s.RouteWaiting("GET", RegisterPath("/barcodes"), readout(kBarcodesRead), known_command(Operation::kRead));
  s.RouteWaiting("POST", RegisterPath("/barcodes"), upload(kBarcodesUpload, "barcodes", &BarcodesFile),
                 known_upload(Operation::kBarcodes));
  s.RouteWaiting(
      "DELETE", RegisterPath("/barcodes"),
      [submit](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
        ToolRequest request;
        request.arguments = {"15"};
        return submit(req, res, kBarcodesDeleteAll, std::move(request), 0, std::move(wake));
      },
      known_command(Operation::kBarcodes));
  s.RouteWaiting(
      "DELETE", RegisterPath("/goods/([0-9]{1,5})/barcodes"),
      [submit](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
        const long plu = std::stol(req.matches[2]);
        if (plu < 1 || plu > 65535) {
          throw HubError(400, "bad_request", "the goods number must be from 1 to 65535", json{{"field", "plu"}});
        }
        ToolRequest request;
        request.arguments = {"14", std::to_string(plu)};
        return submit(req, res, kBarcodesDeleteItem, std::move(request), 0, std::move(wake));
      },
      known_command(Operation::kBarcodes));

  AddSyncRoutes(s, hub_, submitter);

  AddRolloutRoutes(
      s, hub_, *rollouts_,
      RolloutRouteKit{&SendJson, &LimitOf,
                      [this](const HttpRequest& req) { return gate_.CallerName(req.Header("Authorization")); },
                      [this](const HttpRequest& req, const std::string& register_id, Operation operation) {
                        return gate_.Allows(req.Header("Authorization"), register_id, operation);
                      },
                      [this](const HttpRequest& req, const std::string& register_id, Operation operation) {
                        Require(gate_, req, register_id, operation);
                      }});

  // A token sees the jobs of the registers it may read, and no others.
  s.Route("GET", "/api/v1/jobs", [this](const HttpRequest& req, HttpResponse& res) {
    const size_t limit = LimitOf(req);
    const std::string register_id = req.Param("register");
    if (!register_id.empty() || gate_.EveryRegister(req.Header("Authorization"), Operation::kRead)) {
      if (!register_id.empty()) Require(gate_, req, register_id, Operation::kRead);
      res.SetContent(ListText("jobs", std::move(hub_.RecentJobs(limit, register_id).get_ref<json::array_t&>())), kJson);
      return;
    }
    // The newest of each readable register's newest: created times are of
    // one width, so their text sorts as they do.
    std::vector<json> jobs;
    for (const std::string& id : Readable(gate_, req, hub_.Config())) {
      for (json& job : hub_.RecentJobs(limit, id)) jobs.push_back(std::move(job));
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const json& a, const json& b) {
      return a["created"].get<std::string>() > b["created"].get<std::string>();
    });
    if (jobs.size() > limit) jobs.resize(limit);
    res.SetContent(ListText("jobs", std::move(jobs)), kJson);
  });
  // A job of a register the token may not read is refused as the register
  // would be, but to the token that asked for it: one that may only write
  // follows its own jobs. An unknown job is 404 for every token.
  // A token that may read every register needs no look at the job: a
  // job's load rebuilds a read-out's result from its exchange file, too
  // dear to do twice for every caller that follows a job.
  const auto readable_job = [this](const HttpRequest& req, const std::string& id) {
    const std::string authorization = req.Header("Authorization");
    if (gate_.EveryRegister(authorization, Operation::kRead)) return;
    const auto job = hub_.JobJson(id);
    if (job && (*job)["caller"] != gate_.CallerName(authorization)) {
      Require(gate_, req, (*job)["register"].get<std::string>(), Operation::kRead);
    }
  };
  s.RouteWaiting("GET", std::string("/api/v1/jobs/") + kId,
                 [this, later, readable_job](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
                   const std::string id = req.matches[1];
                   readable_job(req, id);
                   const auto answer = [this, id](HttpResponse& out) {
                     const auto job = hub_.JobJson(id);
                     if (!job) throw HubError(404, "unknown_job", "no job \"" + id + "\" (or it is long gone)");
                     out.SetHeader("Location", (*job)["location"].get<std::string>());
                     SendJson(out, 200, *job);
                   };
                   return later(id, WaitOf(req), std::move(wake), answer, res);
                 });
  s.Route("GET", std::string("/api/v1/jobs/") + kId + "/exchange-file",
          [this, readable_job](const HttpRequest& req, HttpResponse& res) {
            readable_job(req, req.matches[1]);
            const auto file = hub_.ExchangeFile(req.matches[1]);
            if (!file)
              throw HubError(404, "no_exchange_file", "this job has no exchange file (not a finished read-out)");
            res.SetContent(*file, "application/octet-stream");
          });

  // Who changed what: the rows of one register, or of every register the
  // token may read.
  s.Route("GET", "/api/v1/audit", [this](const HttpRequest& req, HttpResponse& res) {
    const AuditQuery query = AuditQueryOf(req);
    std::vector<AuditRow> rows;
    if (!query.register_id.empty() || gate_.EveryRegister(req.Header("Authorization"), Operation::kRead)) {
      if (!query.register_id.empty()) Require(gate_, req, query.register_id, Operation::kRead);
      rows = hub_.Audit(query);
    } else {
      // Each register's oldest rows, merged by time: the oldest of them all.
      for (const std::string& id : Readable(gate_, req, hub_.Config())) {
        AuditQuery one = query;
        one.register_id = id;
        for (AuditRow& row : hub_.Audit(one)) rows.push_back(std::move(row));
      }
      std::stable_sort(rows.begin(), rows.end(), [](const AuditRow& a, const AuditRow& b) { return a.time < b.time; });
      if (rows.size() > query.limit) rows.resize(query.limit);
    }
    json audit = json::array();
    for (const AuditRow& row : rows) audit.push_back(row.ToJson());
    SendJson(res, 200, {{"audit", audit}});
  });
}

}  // namespace varkel::hub
