#include "api/DesiredRoutes.h"

#include <algorithm>

#include "api/Requests.h"
#include "base/HubError.h"
#include "base/JsonBody.h"
#include "exchange/Records.h"
#include "sync/SyncInput.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

Operation WriteOf(SyncKind kind) { return kind == SyncKind::kGoods ? Operation::kGoods : Operation::kBarcodes; }

[[noreturn]] void BadField(const std::string& message, const std::string& field) {
  throw HubError(400, "bad_request", message, json{{"field", field}});
}

bool EnforceNamed(const std::string& drift) {
  if (drift != "report" && drift != "enforce") BadField("\"drift\" must be report or enforce", "drift");
  return drift == "enforce";
}

// The desired state a sync's body gives, and its drift policy: from a JSON
// body, whose "drift" is its own, or from an exchange file, with
// ?delete_missing= and ?drift= as the query's.
struct Wanted {
  json body;
  bool enforce = false;
};
Wanted WantedOf(SyncKind kind, const HttpRequest& req) {
  if (IsFile(MediaType(req))) {
    const std::string missing = req.HasParam("delete_missing") ? req.Param("delete_missing") : "false";
    if (missing != "true" && missing != "false") BadField("\"delete_missing\" must be true or false", "delete_missing");
    return {DesiredFromFile(kind, req.body, missing == "true"),
            EnforceNamed(req.HasParam("drift") ? req.Param("drift") : "report")};
  }
  const char* key = KindKey(kind);
  const json parsed = ParseJsonBody(req.body, kMaxJsonDepth, &ParseUpload);
  if (!parsed.is_object() || !parsed.contains(key)) {
    BadField(std::string("the body needs \"") + key + "\": an array of items", key);
  }
  bool delete_missing = false;
  bool enforce = false;
  for (const auto& [name, value] : parsed.items()) {
    if (name == "delete_missing") {
      if (!value.is_boolean()) BadField("\"delete_missing\" must be true or false", name);
      delete_missing = value.get<bool>();
    } else if (name == "drift") {
      if (!value.is_string()) BadField("\"drift\" must be report or enforce", name);
      enforce = EnforceNamed(value.get<std::string>());
    } else if (name != key) {
      BadField("unknown field \"" + name + "\"", name);
    }
  }
  return {DesiredOf(kind, parsed[key], delete_missing), enforce};
}

std::string DesiredPath(const char* kind) { return RegisterPath(std::string("/") + kind + "/desired"); }

DesiredRecord Held(Reconciler& desired, const std::string& register_id, const std::string& kind) {
  auto found = desired.Find(register_id, kind);
  if (!found) {
    throw HubError(404, "no_desired_state", "no desired " + kind + " are set on this register");
  }
  return *found;
}

std::vector<std::string> GroupOf(const Hub& hub, const std::string& group) {
  const auto found = hub.Config().groups.find(group);
  if (found == hub.Config().groups.end()) {
    throw HubError(404, "unknown_group", "no group \"" + group + "\" in the settings");
  }
  return found->second;
}

}  // namespace

void AddDesiredRoutes(HttpServer& s, Hub& hub, Reconciler& desired, const Gate& gate, const Submitter& submitter) {
  const auto caller = [&gate](const HttpRequest& req) { return gate.CallerName(req.Header("Authorization")); };
  // The register's: the token's rights asked first, so that a token learns
  // nothing of registers beyond them; a body's media type with a PUT's.
  const auto known = [&submitter](std::vector<Operation> operations, bool body = false) -> HttpServer::Filter {
    return [&submitter, operations,
            check = body ? submitter.KnownUpload(Operation::kRead) : submitter.Known(Operation::kRead)](
               const HttpRequest& req, HttpResponse& res) {
      for (const Operation operation : operations) submitter.Require(req, operation);
      return check(req, res);
    };
  };
  for (const SyncKind kind : {SyncKind::kGoods, SyncKind::kBarcodes}) {
    const std::string key = KindKey(kind);
    const std::vector<Operation> writes = {Operation::kRead, WriteOf(kind)};
    s.Route(
        "PUT", DesiredPath(KindKey(kind)),
        [&desired, kind, key, caller](const HttpRequest& req, HttpResponse& res) {
          const Wanted wanted = WantedOf(kind, req);
          SendJson(res, 200, desired.Set(req.matches[1], key, wanted.body, wanted.enforce, caller(req)).ToJson());
        },
        known(writes, true));
    s.RouteWaiting(
        "GET", DesiredPath(KindKey(kind)),
        [&desired, key](const HttpRequest& req, HttpResponse& res,
                        std::function<void()> wake) -> std::optional<HttpServer::Wait> {
          const std::string id = req.matches[1];
          const auto wait = WaitOf(req);
          const auto answer = [&desired, id, key](HttpResponse& out) {
            const auto now = desired.Find(id, key);
            if (!now) {
              SendJson(
                  out, 404,
                  {{"error",
                    {{"code", "no_desired_state"}, {"message", "no desired " + key + " are set on this register"}}}});
              return;
            }
            SendJson(out, 200, now->ToJson());
          };
          if (wait.count() > 0) {
            // Listened to before the look, so that no change is missed.
            const std::uint64_t ticket = desired.Listen(id, key, std::move(wake));
            if (desired.Find(id, key)) {
              return HttpServer::Wait{wait, answer, [&desired, ticket] { desired.Unlisten(ticket); }};
            }
            desired.Unlisten(ticket);
          }
          Held(desired, id, key);
          answer(res);
          return std::nullopt;
        },
        known({Operation::kRead}));
    s.Route(
        "DELETE", DesiredPath(KindKey(kind)),
        [&desired, key](const HttpRequest& req, HttpResponse& res) {
          if (!desired.Discard(req.matches[1], key)) Held(desired, req.matches[1], key);
          res.status = 204;
        },
        known(writes));
    s.Route(
        "POST", DesiredPath(KindKey(kind)) + "/retry",
        [&desired, key](const HttpRequest& req, HttpResponse& res) {
          const auto retried = desired.Retry(req.matches[1], key);
          if (!retried) Held(desired, req.matches[1], key);
          SendJson(res, 200, retried->ToJson());
        },
        known(writes));
    s.Route("PUT", std::string("/api/v1/groups/") + kId + "/" + key + "/desired",
            [&hub, &desired, &gate, kind, key, caller](const HttpRequest& req, HttpResponse& res) {
              const std::string group = req.matches[1];
              const std::vector<std::string> registers = GroupOf(hub, group);
              // Every register's rights before any is set: all of them, or none.
              for (const std::string& id : registers) {
                for (const Operation operation : {Operation::kRead, WriteOf(kind)}) Require(gate, req, id, operation);
              }
              CheckMediaType(req);
              const Wanted wanted = WantedOf(kind, req);
              json list = json::array();
              for (const std::string& id : registers) {
                list.push_back(desired.Set(id, key, wanted.body, wanted.enforce, caller(req)).ToJson());
              }
              SendJson(res, 200, {{"desired", list}});
            });
  }
  s.Route("GET", "/api/v1/desired", [&hub, &desired, &gate](const HttpRequest& req, HttpResponse& res) {
    const std::vector<std::string> readable = Readable(gate, req, hub.Config());
    json list = json::array();
    for (const DesiredRecord& record : desired.All()) {
      if (std::find(readable.begin(), readable.end(), record.register_id) != readable.end()) {
        list.push_back(record.ToJson());
      }
    }
    SendJson(res, 200, {{"desired", list}});
  });
}

}  // namespace varkel::hub
