#include "Api.h"

#include <algorithm>
#include <charconv>

#include "HttpServer.h"
#include "HubError.h"
#include "Records.h"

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

// A job's answer: 202 while it waits or runs, else the status its outcome calls for.
int StatusOf(const json& job) {
  if (job["state"] == "succeeded") return 200;
  if (job["state"] == "failed") return job["failure"]["status"].get<int>();
  return 202;
}

std::string MediaType(const HttpRequest& req) {
  std::string type = req.Header("Content-Type");
  type = type.substr(0, type.find(';'));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return type;
}

// An upload's exchange file: built from JSON items, or the body itself when
// the caller sends the file.
std::string UploadFile(const HttpRequest& req, const char* key, std::string (*build)(const json&)) {
  const std::string type = MediaType(req);
  if (type == "text/plain" || type == "application/octet-stream") return req.body;
  if (type != "application/json") {
    throw HubError(415, "unsupported_media_type",
                   "send application/json, or the exchange file as text/plain or application/octet-stream");
  }
  json body;
  try {
    body = ParseUpload(req.body);
  } catch (const json::exception& e) {
    throw HubError(400, "bad_json", std::string("the body is not JSON in UTF-8: ") + e.what());
  }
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

const Command kGoodsUpload{1, "goods-upload", "", nullptr};
const Command kSales{2, "sales", "sales", &SalesItems};
const Command kPriceList{3, "price-list", "goods", &PriceListItems};
const Command kPackagingSales{9, "packaging-sales", "packaging", &PackagingSalesItems};
const Command kBarcodesRead{11, "barcodes-read", "barcodes", &BarcodeItems};
const Command kBarcodesUpload{12, "barcodes-upload", "", nullptr};
const Command kBarcodesDeleteItem{14, "barcodes-delete-item", "", nullptr};
const Command kBarcodesDeleteAll{15, "barcodes-delete-all", "", nullptr};
const Command kPackagingUpload{16, "packaging-upload", "", nullptr};

}  // namespace

// Waiting callers hold a handler thread each; a fleet of registers needs many.
Api::Api(Hub& hub)
    : hub_(hub),
      gate_(hub.Config().token, hub.Config().allowed_origins),
      server_(std::make_unique<HttpServer>(
          HttpServer::Options{hub.Config().max_body_bytes, 64, std::chrono::seconds(30)})) {
  Routes();
}

Api::~Api() = default;

int Api::Bind() { return server_->Bind(hub_.Config().listen_host, hub_.Config().listen_port); }

void Api::Serve() { server_->Serve(); }

void Api::Stop() { server_->Stop(); }

void Api::Routes() {
  HttpServer& s = *server_;

  s.SetFilter([this](const HttpRequest& req, HttpResponse& res) {
    const std::string origin = req.Header("Origin");
    const auto refusal = gate_.Check({req.path, req.Header("Host"), origin, req.Header("Authorization")});
    if (refusal) {
      SendJson(res, refusal->status, {{"error", {{"code", refusal->code}, {"message", refusal->message}}}});
      if (refusal->status == 401) res.SetHeader("WWW-Authenticate", "Bearer");
      return true;
    }
    if (!origin.empty() && gate_.CrossOriginAllowed(origin)) {
      res.SetHeader("Access-Control-Allow-Origin", origin);
      res.SetHeader("Vary", "Origin");
      res.SetHeader("Access-Control-Expose-Headers", "Location");
      if (req.method == "OPTIONS") {
        res.SetHeader("Access-Control-Allow-Methods", "GET, POST, DELETE");
        res.SetHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
        res.SetHeader("Access-Control-Max-Age", "600");
        res.status = 204;
        return true;
      }
    }
    return false;
  });

  s.SetErrorHandler([](const HttpRequest&, HttpResponse& res) {
    if (!res.body.empty()) return;
    std::string code = "error";
    std::string message = "the request failed";
    if (res.status == 404) code = "not_found", message = "no such resource";
    if (res.status == 405) code = "method_not_allowed", message = "this method is not allowed here";
    if (res.status == 413) code = "body_too_large", message = "the body is larger than the hub takes";
    if (res.status == 400) code = "bad_request", message = "the request could not be read";
    SendJson(res, res.status, {{"error", {{"code", code}, {"message", message}}}});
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

  s.Route("GET", "/api/v1/registers", [this](const HttpRequest&, HttpResponse& res) {
    SendJson(res, 200, {{"registers", hub_.Registers()}});
  });
  s.Route("GET", RegisterPath(""), [this](const HttpRequest& req, HttpResponse& res) {
    const auto r = hub_.RegisterJson(req.matches[1]);
    if (!r) throw HubError(404, "unknown_register", "no register \"" + req.matches[1] + "\"");
    SendJson(res, 200, *r);
  });

  // Queues a command and answers with its job.
  const auto submit = [this](const HttpRequest& req, HttpResponse& res, const Command& command, ToolRequest request,
                             size_t lines) {
    const auto wait = WaitOf(req);
    json job = hub_.Submit(req.matches[1], command, std::move(request), lines);
    if (wait.count() > 0) job = hub_.JobJson(job["id"], wait).value_or(job);
    res.SetHeader("Location", job["location"].get<std::string>());
    SendJson(res, StatusOf(job), job);
  };
  const auto readout = [submit](const Command& command) {
    return [submit, command](const HttpRequest& req, HttpResponse& res) {
      ToolRequest request;
      request.arguments = {std::to_string(command.code), kExchangeFile};
      request.read_output = true;
      submit(req, res, command, std::move(request), 0);
    };
  };
  const auto upload = [submit](const Command& command, const char* key, std::string (*build)(const json&)) {
    return [submit, command, key, build](const HttpRequest& req, HttpResponse& res) {
      ToolRequest request;
      request.arguments = {std::to_string(command.code), kExchangeFile};
      request.input = UploadFile(req, key, build);
      const size_t lines = CountLines(*request.input);
      submit(req, res, command, std::move(request), lines);
    };
  };

  s.Route("POST", RegisterPath("/goods"), upload(kGoodsUpload, "goods", &GoodsFile));
  s.Route("GET", RegisterPath("/goods"), readout(kPriceList));
  s.Route("GET", RegisterPath("/sales"), readout(kSales));
  s.Route("POST", RegisterPath("/packaging"), upload(kPackagingUpload, "packaging", &PackagingFile));
  s.Route("GET", RegisterPath("/packaging/sales"), readout(kPackagingSales));
  s.Route("GET", RegisterPath("/barcodes"), readout(kBarcodesRead));
  s.Route("POST", RegisterPath("/barcodes"), upload(kBarcodesUpload, "barcodes", &BarcodesFile));
  s.Route("DELETE", RegisterPath("/barcodes"), [submit](const HttpRequest& req, HttpResponse& res) {
    ToolRequest request;
    request.arguments = {"15"};
    submit(req, res, kBarcodesDeleteAll, std::move(request), 0);
  });
  s.Route("DELETE", RegisterPath("/goods/([0-9]{1,5})/barcodes"), [submit](const HttpRequest& req, HttpResponse& res) {
    const long plu = std::stol(req.matches[2]);
    if (plu < 1 || plu > 65535) {
      throw HubError(400, "bad_request", "the goods number must be from 1 to 65535", json{{"field", "plu"}});
    }
    ToolRequest request;
    request.arguments = {"14", std::to_string(plu)};
    submit(req, res, kBarcodesDeleteItem, std::move(request), 0);
  });

  s.Route("GET", std::string("/api/v1/jobs/") + kId, [this](const HttpRequest& req, HttpResponse& res) {
    const auto job = hub_.JobJson(req.matches[1], WaitOf(req));
    if (!job) throw HubError(404, "unknown_job", "no job \"" + req.matches[1] + "\" (or it is long gone)");
    res.SetHeader("Location", (*job)["location"].get<std::string>());
    SendJson(res, 200, *job);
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
