// What the edge reads of a request and how it answers: a JSON answer, a
// register route's path, the wait, the Idempotency-Key and what makes two
// requests with one key the same, the media type, a job's status, and the
// refusal of a token without the right. Each refusal throws HubError.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "api/Statuses.h"
#include "base/Refused.h"
#include "base/Settings.h"
#include "http/HttpMessage.h"
#include "security/Security.h"
#include "store/Journal.h"

namespace varkel::hub {

inline constexpr const char* kJson = "application/json; charset=utf-8";

// The register's id or a job's id from the path; the patterns below admit
// only these characters, so nothing else ever reaches a lookup.
inline constexpr const char* kId = "([A-Za-z0-9_.-]{1,64})";

void SendJson(HttpResponse& res, int status, const nlohmann::json& body);
std::string RegisterPath(const std::string& tail);

// How many items a list may give (`?limit`): 50 unless asked, at most 500.
size_t LimitOf(const HttpRequest& req);

// `?wait`: none unless asked, at most 120 seconds.
std::chrono::milliseconds WaitOf(const HttpRequest& req);

bool Finished(const nlohmann::json& job);
// A job's answer: 202 while it waits or runs, else the status its outcome calls for.
int StatusOf(const nlohmann::json& job);

std::string Lower(std::string text);
std::string MediaType(const HttpRequest& req);
bool IsFile(const std::string& type);
void CheckMediaType(const HttpRequest& req);

// The Idempotency-Key of a command request, or nothing when it has none.
std::optional<std::string> KeyOf(const HttpRequest& req);
// What makes two requests with one key the same request: method, path (so
// the register), query (but how long the caller waits), media type and
// body, byte for byte.
std::string RequestOf(const HttpRequest& req);
// The request's key as the journal keeps it, with its request: the key of
// `caller` (the token's name, "" without tokens), whose keys are its own.
std::optional<StoredKey> StoredKeyOf(const HttpRequest& req, const std::string& caller);

// Refuses (403 `forbidden`) a request whose token may not do `operation` on
// the register. Every route that reaches a register asks it first.
void Require(const Gate& gate, const HttpRequest& req, const std::string& register_id, Operation operation);

// The registers whose data the request's token may read, in the settings' order.
std::vector<std::string> Readable(const Gate& gate, const HttpRequest& req, const Settings& settings);

}  // namespace varkel::hub
