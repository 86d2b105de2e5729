#include "Api.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <vector>

#include "Commands.h"
#include "HttpServer.h"
#include "HubError.h"
#include "IdempotencyKey.h"
#include "JsonBody.h"
#include "Metrics.h"
#include "Records.h"
#include "RolloutHost.h"
#include "RolloutRoutes.h"
#include "SyncRoutes.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr int kMaxWaitSeconds = 120;

void SendJson(HttpResponse& res, int status, const json& body) {
  res.status = status;
  res.SetContent(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

void SendError(HttpResponse& res, const HubError& e) { SendJson(res, e.Status(), e.Body()); }

// The register's id or a job's id from the path; the patterns below admit
// only these characters, so nothing else ever reaches a lookup.
constexpr const char* kId = "([A-Za-z0-9_.-]{1,64})";

std::string RegisterPath(const std::string& tail) { return std::string("/api/v1/registers/") + kId + tail; }

std::chrono::milliseconds WaitOf(const HttpRequest& req) {
  if (!req.HasParam("wait")) return std::chrono::milliseconds(0);
  const std::string text = req.Param("wait");
  int seconds = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || seconds < 0 || seconds > kMaxWaitSeconds) {
    throw HubError(400, "bad_request", "\"wait\" must be a number of seconds from 0 to 120", json{{"field", "wait"}});
  }
  return std::chrono::seconds(seconds);
}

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

bool Finished(const json& job) { return job["state"] == "succeeded" || job["state"] == "failed"; }

// A job's answer: 202 while it waits or runs, else the status its outcome calls for.
int StatusOf(const json& job) {
  if (job["state"] == "succeeded") return 200;
  if (job["state"] == "failed") return job["failure"]["status"].get<int>();
  return 202;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string MediaType(const HttpRequest& req) {
  std::string type = Lower(req.Header("Content-Type"));
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return type;
}

// The Idempotency-Key of a command request, or nothing when it has none.
std::optional<std::string> KeyOf(const HttpRequest& req) {
  if (!req.HasHeader("Idempotency-Key")) return std::nullopt;
  auto key = ParseIdempotencyKey(req.Header("Idempotency-Key"));
  if (!key) {
    throw HubError(400, "bad_idempotency_key",
                   "Idempotency-Key must be a quoted string (\"...\") or 1 to 255 of A-Z a-z 0-9 . _ : -",
                   json{{"field", "Idempotency-Key"}});
  }
  return key;
}

// What makes two requests with one key the same request: method, path,
// query (but how long the caller waits), media type and body, byte for byte.
std::string RequestOf(const HttpRequest& req) {
  std::string text = req.method + " " + req.path + "\n";
  for (const auto& [name, value] : req.query) {
    if (name != "wait") text += name + "=" + value + "\n";
  }
  return text + req.Header("Content-Type") + "\n\n" + req.body;
}

bool IsFile(const std::string& type) { return type == "text/plain" || type == "application/octet-stream"; }

void CheckMediaType(const HttpRequest& req) {
  const std::string type = MediaType(req);
  if (!IsFile(type) && type != "application/json") {
    throw HubError(415, "unsupported_media_type",
                   "send application/json, or the exchange file as text/plain or application/octet-stream");
  }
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

}  // namespace

// The callers waiting for jobs, each woken when its job has finished.
class Waiters {
 public:
  std::uint64_t Add(const std::string& job, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    waiting_.emplace(++last_, std::make_pair(job, std::move(wake)));
    return last_;
  }
  void Remove(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    waiting_.erase(ticket);
  }
  void Finished(const std::string& job) {
    std::vector<std::function<void()>> wake;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [ticket, waiter] : waiting_) {
        if (waiter.first == job) wake.push_back(waiter.second);
      }
    }
    for (const auto& w : wake) w();
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::pair<std::string, std::function<void()>>> waiting_;
  std::uint64_t last_ = 0;
};

Api::Api(Hub& hub)
    : hub_(hub),
      gate_(hub.Config().token, hub.Config().allowed_origins),
      waiters_(std::make_shared<Waiters>()),
      metrics_(std::make_shared<Metrics>()),
      server_(std::make_unique<HttpServer>(
          HttpServer::Options{hub.Config().max_body_bytes, 64, std::chrono::seconds(30), hub.Config().max_connections,
                              hub.Config().max_connections_per_address, hub.Config().max_waiters})) {
  hub_.WhenFinished([waiters = waiters_](const std::string& job) { waiters->Finished(job); });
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
    } catch (const HubError& e) {
      SendError(res, e);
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
  s.Route("GET", "/api/v1/registers", [this](const HttpRequest&, HttpResponse& res) {
    SendJson(res, 200, {{"registers", hub_.Registers()}});
  });
  // What can be told from a register route's head alone is answered before
  // its body is read: the register, the wait, an upload's media type.
  const auto known = [this](const HttpRequest& req, HttpResponse&) {
    const auto& registers = hub_.Config().registers;
    if (std::none_of(registers.begin(), registers.end(), [&](const auto& r) { return r.id == req.matches[1]; })) {
      throw HubError(404, "unknown_register", "no register \"" + req.matches[1] + "\"");
    }
    WaitOf(req);
    return false;
  };
  const auto known_command = [known](const HttpRequest& req, HttpResponse& res) {
    known(req, res);
    KeyOf(req);
    return false;
  };
  const auto known_upload = [known_command](const HttpRequest& req, HttpResponse& res) {
    known_command(req, res);
    CheckMediaType(req);
    return false;
  };

  s.Route(
      "GET", RegisterPath(""),
      [this](const HttpRequest& req, HttpResponse& res) {
        const auto r = hub_.RegisterJson(req.matches[1]);
        if (!r) throw HubError(404, "unknown_register", "no register \"" + req.matches[1] + "\"");
        SendJson(res, 200, *r);
      },
      known);

  // Answers with the job now, or once it has finished or the wait is over;
  // a waiting caller holds no thread.
  using JobAnswer = std::function<void(HttpResponse&)>;
  const auto later = [this](const std::string& id, std::chrono::milliseconds wait, std::function<void()> wake,
                            const JobAnswer& answer, HttpResponse& res) -> std::optional<HttpServer::Wait> {
    if (wait.count() > 0) {
      const std::uint64_t ticket = waiters_->Add(id, std::move(wake));
      // Looked at once the waiter is in place, so that no end is missed.
      const auto job = hub_.JobJson(id);
      if (job && !Finished(*job)) {
        return HttpServer::Wait{wait, answer, [waiters = waiters_, ticket] { waiters->Remove(ticket); }};
      }
      waiters_->Remove(ticket);
    }
    answer(res);
    return std::nullopt;
  };

  // Queues a command and answers with its job; a repeated idempotency key
  // answers with the job it made before.
  const auto submit = [this, later](const HttpRequest& req, HttpResponse& res, const Command& command,
                                    ToolRequest request, size_t lines, std::function<void()> wake) {
    const auto wait = WaitOf(req);
    std::optional<StoredKey> key;
    if (const auto text = KeyOf(req)) key = StoredKey{*text, RequestOf(req)};
    const Hub::Submitted submitted = hub_.Submit(req.matches[1], command, std::move(request), lines, key);
    const json& job = submitted.job;
    const auto answer = [this, job](HttpResponse& out) {
      const json now = hub_.JobJson(job["id"]).value_or(job);
      out.SetHeader("Location", now["location"].get<std::string>());
      SendJson(out, StatusOf(now), now);
    };
    if (wait.count() == 0) {
      // As it was queued: 202, whatever has happened since; a repeat: 200.
      res.SetHeader("Location", job["location"].get<std::string>());
      SendJson(res, submitted.repeated ? 200 : StatusOf(job), job);
      return std::optional<HttpServer::Wait>();
    }
    return later(job["id"], wait, std::move(wake), answer, res);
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

  s.RouteWaiting("POST", RegisterPath("/goods"), upload(kGoodsUpload, "goods", &GoodsFile), known_upload);
  s.RouteWaiting("GET", RegisterPath("/goods"), readout(kPriceList), known_command);
  s.RouteWaiting("GET", RegisterPath("/sales"), readout(kSales), known_command);
  s.RouteWaiting("POST", RegisterPath("/packaging"), upload(kPackagingUpload, "packaging", &PackagingFile),
                 known_upload);
  s.RouteWaiting("GET", RegisterPath("/packaging/sales"), readout(kPackagingSales), known_command);
  s.RouteWaiting("GET", RegisterPath("/barcodes"), readout(kBarcodesRead), known_command);
  s.RouteWaiting("POST", RegisterPath("/barcodes"), upload(kBarcodesUpload, "barcodes", &BarcodesFile), known_upload);
  s.RouteWaiting(
      "DELETE", RegisterPath("/barcodes"),
      [submit](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
        ToolRequest request;
        request.arguments = {"15"};
        return submit(req, res, kBarcodesDeleteAll, std::move(request), 0, std::move(wake));
      },
      known_command);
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
      known_command);

  AddSyncRoutes(s, hub_,
                SyncRouteKit{[submit](const HttpRequest& req, HttpResponse& res, const Command& command,
                                      ToolRequest request, std::function<void()> wake) {
                               return submit(req, res, command, std::move(request), 0, std::move(wake));
                             },
                             known, known_command, known_upload, &RegisterPath, &SendJson});

  AddRolloutRoutes(s, hub_, *rollouts_,
                   RolloutRouteKit{&SendJson, &LimitOf, [](const HttpRequest&) { return std::string(); }});

  s.Route("GET", "/api/v1/jobs", [this](const HttpRequest& req, HttpResponse& res) {
    SendJson(res, 200, {{"jobs", hub_.RecentJobs(LimitOf(req), req.Param("register"))}});
  });
  s.RouteWaiting("GET", std::string("/api/v1/jobs/") + kId,
                 [this, later](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
                   const std::string id = req.matches[1];
                   const auto answer = [this, id](HttpResponse& out) {
                     const auto job = hub_.JobJson(id);
                     if (!job) throw HubError(404, "unknown_job", "no job \"" + id + "\" (or it is long gone)");
                     out.SetHeader("Location", (*job)["location"].get<std::string>());
                     SendJson(out, 200, *job);
                   };
                   return later(id, WaitOf(req), std::move(wake), answer, res);
                 });
  s.Route("GET", std::string("/api/v1/jobs/") + kId + "/exchange-file",
          [this](const HttpRequest& req, HttpResponse& res) {
            const auto file = hub_.ExchangeFile(req.matches[1]);
            if (!file)
              throw HubError(404, "no_exchange_file", "this job has no exchange file (not a finished read-out)");
            res.SetContent(*file, "application/octet-stream");
          });
}

}  // namespace varkel::hub
