#include "api/Requests.h"

#include <algorithm>
#include <charconv>

#include "base/HubError.h"
#include "http/IdempotencyKey.h"

namespace varkel::hub {

using nlohmann::json;

namespace {

constexpr int kMaxWaitSeconds = 120;

}  // namespace

void SendJson(HttpResponse& res, int status, const json& body) {
  res.status = status;
  res.SetContent(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

std::string RegisterPath(const std::string& tail) { return std::string("/api/v1/registers/") + kId + tail; }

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

bool Finished(const json& job) { return job["state"] == "succeeded" || job["state"] == "failed"; }

int StatusOf(const json& job) {
  if (job["state"] == "succeeded") return 200;
  if (job["state"] == "failed") return FailureStatus(job["failure"]);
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

bool IsFile(const std::string& type) { return type == "text/plain" || type == "application/octet-stream"; }

void CheckMediaType(const HttpRequest& req) {
  const std::string type = MediaType(req);
  if (!IsFile(type) && type != "application/json") {
    throw HubError(415, "unsupported_media_type",
                   "send application/json, or the exchange file as text/plain or application/octet-stream");
  }
}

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

std::string RequestOf(const HttpRequest& req) {
  std::string text = req.method + " " + req.path + "\n";
  for (const auto& [name, value] : req.query) {
    if (name != "wait") text += name + "=" + value + "\n";
  }
  return text + req.Header("Content-Type") + "\n\n" + req.body;
}

std::optional<StoredKey> StoredKeyOf(const HttpRequest& req, const std::string& caller) {
  const auto key = KeyOf(req);
  if (!key) return std::nullopt;
  return StoredKey{CallersKey(caller, *key), RequestOf(req)};
}

void Require(const Gate& gate, const HttpRequest& req, const std::string& register_id, Operation operation) {
  if (const auto refusal = gate.Forbidden(req.Header("Authorization"), register_id, operation)) {
    throw HubError(RefusalStatus(refusal->code), refusal->code, refusal->message,
                   json{{"register", register_id}, {"operation", OperationName(operation)}});
  }
}

std::vector<std::string> Readable(const Gate& gate, const HttpRequest& req, const Settings& settings) {
  std::vector<std::string> ids;
  for (const auto& r : settings.registers) {
    if (gate.Allows(req.Header("Authorization"), r.id, Operation::kRead)) ids.push_back(r.id);
  }
  return ids;
}

}  // namespace varkel::hub
