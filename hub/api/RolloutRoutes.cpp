#include "api/RolloutRoutes.h"

#include <algorithm>

#include "api/Requests.h"
#include "jobs/CommandTable.h"
#include "base/HubError.h"
#include "base/JsonBody.h"
#include "exchange/Records.h"
#include "api/RolloutRequest.h"
#include "api/SyncRoutes.h"
#include "sync/SyncInput.h"
#include "store/SyncRecords.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

constexpr const char* kRollouts = "/api/v1/rollouts";
constexpr const char* kRolloutId = "([A-Za-z0-9_.-]{1,64})";

void RequireJson(const HttpRequest& req) {
  std::string type = Lower(req.Header("Content-Type"));
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (type != "application/json") throw HubError(415, "unsupported_media_type", "send the rollout as application/json");
}

json RefusalOf(const Refused& e) { return {{"code", e.Kind()}, {"message", e.what()}}; }

}  // namespace

ToolRequest SyncRequestOf(const json& desired) {
  ToolRequest request;
  request.input = desired.dump();
  return request;
}

namespace {

bool AllowedAll(const Gate& gate, const HttpRequest& req, const Rollout& rollout,
                std::initializer_list<Operation> operations) {
  for (const RolloutPart& part : rollout.parts) {
    for (const Operation operation : operations) {
      if (!gate.Allows(req.Header("Authorization"), part.register_id, operation)) return false;
    }
  }
  return true;
}

// The rollout, to a token that may read every one of its registers; to
// any other, one that is not there: ids run in order, and a refusal naming
// a register would tell a token walking them the registers beyond it.
Rollout Found(Rollouts& rollouts, const Gate& gate, const HttpRequest& req, const std::string& id) {
  auto rollout = rollouts.Find(id);
  if (!rollout || !AllowedAll(gate, req, *rollout, {Operation::kRead})) {
    throw HubError(404, "unknown_rollout", "no rollout \"" + id + "\"");
  }
  return *rollout;
}

void RequireAll(const Gate& gate, const HttpRequest& req, const Rollout& rollout,
                std::initializer_list<Operation> operations) {
  for (const RolloutPart& part : rollout.parts) {
    for (const Operation operation : operations) Require(gate, req, part.register_id, operation);
  }
}

// A new rollout needs `read` and `goods` on every register: a register named
// is asked as a register route asks it, before it is looked up. A group
// outside the token's rights, another's or none, is refused alike, naming
// neither its registers nor whether it exists; the right it names is the
// one the token lacks there (`goods` when it may read them all, or every
// register). A token with both rights on every register is told of a group
// that is not there.
RolloutRights StartRights(const Gate& gate, const HttpRequest& req) {
  RolloutRights rights;
  rights.named = [&gate, &req](const std::string& id) {
    for (const Operation operation : {Operation::kRead, Operation::kGoods}) Require(gate, req, id, operation);
  };
  rights.grouped = [&gate, &req](const std::string& group, const std::vector<std::string>* registers) {
    const std::string authorization = req.Header("Authorization");
    if (gate.EveryRegister(authorization, Operation::kRead) && gate.EveryRegister(authorization, Operation::kGoods)) {
      return;
    }
    const auto on_all = [&](Operation operation) {
      return std::all_of(registers->begin(), registers->end(),
                         [&](const std::string& id) { return gate.Allows(authorization, id, operation); });
    };
    const bool reads_all = registers ? on_all(Operation::kRead) : gate.EveryRegister(authorization, Operation::kRead);
    if (reads_all && registers && on_all(Operation::kGoods)) return;
    const char* lacking = OperationName(reads_all ? Operation::kGoods : Operation::kRead);
    throw HubError(403, "forbidden",
                   "the token \"" + gate.CallerName(authorization) + "\" has no right to \"" + lacking +
                       "\" on every register of group \"" + group + "\"",
                   json{{"group", group}, {"operation", lacking}});
  };
  return rights;
}

}  // namespace

void AddRolloutRoutes(HttpServer& s, Hub& hub, Rollouts& rollouts, const Gate& gate, const Submitter& submitter,
                      Reconciler* desired) {
  // The name of who asks ("" when the hub has no tokens).
  const auto caller = [&gate](const HttpRequest& req) { return gate.CallerName(req.Header("Authorization")); };
  // A repeated Idempotency-Key answers as a command's does: 200 and the
  // rollout it made before, 422 with another request.
  s.Route("POST", kRollouts, [&hub, &rollouts, &gate, caller](const HttpRequest& req, HttpResponse& res) {
    const std::optional<StoredKey> key = StoredKeyOf(req, caller(req));
    RequireJson(req);
    const json body = ParseJsonBody(req.body, kMaxJsonDepth, &ParseUpload);
    Rollout rollout = ParseRolloutRequest(
        body, hub.Config(),
        [](const json& goods, bool delete_missing) { return DesiredOf(SyncKind::kGoods, goods, delete_missing); },
        StartRights(gate, req));
    std::vector<std::string> registers;
    for (const RolloutPart& part : rollout.parts) registers.push_back(part.register_id);
    PutBasis(req, hub, "goods", registers, rollout.desired);
    rollout.caller = caller(req);
    bool repeated = false;
    try {
      if (key) {
        Rollouts::Started started = rollouts.Start(std::move(rollout), *key);
        rollout = std::move(started.rollout);
        repeated = started.repeated;
      } else {
        rollout = rollouts.Start(std::move(rollout));
      }
    } catch (const JournalError& e) {
      throw HubError(503, "journal_unavailable", std::string("the hub cannot record the rollout now: ") + e.what());
    }
    res.SetHeader("Location", std::string(kRollouts) + "/" + rollout.id);
    SendJson(res, repeated ? 200 : 201, {{"rollout", rollout.ToJson()}});
  });
  s.Route("GET", kRollouts, [&rollouts, &gate](const HttpRequest& req, HttpResponse& res) {
    json list = json::array();
    for (const Rollout& rollout : rollouts.Recent(LimitOf(req))) {
      if (AllowedAll(gate, req, rollout, {Operation::kRead})) list.push_back(rollout.ToJson());
    }
    SendJson(res, 200, {{"rollouts", list}});
  });
  s.Route("GET", std::string(kRollouts) + "/" + kRolloutId,
          [&rollouts, &gate](const HttpRequest& req, HttpResponse& res) {
            SendJson(res, 200, Found(rollouts, gate, req, req.matches[1]).ToJson());
          });

  // One job per register, each through the edge's one submit (the caller's
  // Idempotency-Key and `?wait`, as a command's); a register the hub
  // refuses now (its queue is full) is named with the refusal rather than
  // holding up the others. A key with another request refuses the whole.
  // The same request again answers 200 with the jobs it made before.
  const auto each = [&submitter](const HttpRequest& req, HttpResponse& res, std::function<void()> wake,
                                 const Rollout& rollout, const char* key,
                                 const std::function<Hub::Submitted(const RolloutPart&, json& entry)>& job_of) {
    const auto wait = WaitOf(req);
    KeyOf(req);
    json list = json::array();
    std::vector<std::string> jobs;
    bool made = false;
    for (const RolloutPart& part : rollout.parts) {
      json entry = {{"register", part.register_id}, {"job", nullptr}, {"error", nullptr}};
      try {
        const Hub::Submitted submitted = job_of(part, entry);
        entry["job"] = submitted.job["id"];
        jobs.push_back(submitted.job["id"]);
        made = made || !submitted.repeated;
      } catch (const Refused& e) {
        if (e.Kind() == "idempotency_key_reused") throw;
        entry["error"] = RefusalOf(e);
      }
      list.push_back(entry);
    }
    const int status = !made && !jobs.empty() ? 200 : 202;
    const json body = {{key, list}};
    return submitter.LaterAll(
        jobs, wait, std::move(wake), [status, body](HttpResponse& out) { SendJson(out, status, body); }, res);
  };

  s.RouteWaiting("POST", std::string(kRollouts) + "/" + kRolloutId + "/drift",
                 [&hub, &rollouts, &gate, &submitter, each](const HttpRequest& req, HttpResponse& res,
                                                            std::function<void()> wake) {
                   const Rollout rollout = Found(rollouts, gate, req, req.matches[1]);
                   return each(req, res, std::move(wake), rollout, "drift", [&](const RolloutPart& part, json&) {
                     if (!DesiredState(hub.Records(), part.register_id, "goods")) {
                       throw HubError(409, "no_desired_state", "no desired goods have been applied to this register");
                     }
                     return submitter.SubmitPart(req, part.register_id, rollout.id, kGoodsDrift, ToolRequest{});
                   });
                 });
  s.RouteWaiting(
      "POST", std::string(kRollouts) + "/" + kRolloutId + "/restore",
      [&hub, &rollouts, &gate, &submitter, each, desired](const HttpRequest& req, HttpResponse& res,
                                                          std::function<void()> wake) {
        // A token that may read the rollout knows its registers: it is told
        // the right it lacks.
        const Rollout rollout = Found(rollouts, gate, req, req.matches[1]);
        RequireAll(gate, req, rollout, {Operation::kGoods});
        if (rollout.state == RolloutState::kRunning) {
          throw HubError(409, "rollout_running", "the rollout is still running: restore it once it has ended");
        }
        return each(req, res, std::move(wake), rollout, "restore", [&](const RolloutPart& part, json& entry) {
          entry["snapshot"] = part.snapshot.empty() ? json(nullptr) : json(part.snapshot);
          if (part.snapshot.empty()) {
            throw HubError(409, "no_snapshot", "the rollout took no snapshot of this register: it wrote nothing");
          }
          const auto snapshot = FindSnapshot(hub.Records(), part.register_id, part.snapshot);
          if (!snapshot) throw HubError(404, "unknown_snapshot", "the snapshot is no longer kept");
          // The register returns to what the snapshot holds.
          // Going back means no longer converging on the rollout's list:
          // left held, the next drift scan would call the restore drift,
          // and under "enforce" write the list again. A desired state set
          // since by someone else is theirs, and stays.
          if (rollout.sets_desired && desired != nullptr && part.version) {
            const std::optional<DesiredRecord> held = desired->Find(part.register_id, "goods");
            if (held && held->set_by == rollout.id && held->version == *part.version) {
              desired->Discard(part.register_id, "goods");
              entry["desired_discarded"] = true;
            }
          }
          json restore =
              RestoreDesired(SyncKind::kGoods, PriceListItems(snapshot->content), snapshot->id, snapshot->kept);
          PutBasis(req, hub, "goods", {part.register_id}, restore);
          return submitter.SubmitPart(req, part.register_id, rollout.id, kGoodsSyncApply, SyncRequestOf(restore));
        });
      });
}

}  // namespace varkel::hub
