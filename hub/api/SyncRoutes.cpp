#include "api/SyncRoutes.h"

#include "api/Requests.h"
#include "jobs/CommandTable.h"
#include "base/HubError.h"
#include "exchange/Records.h"
#include "sync/SyncInput.h"
#include "store/KnownState.h"
#include "store/SyncRecords.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// A snapshot's id in the path: what TakeSnapshot makes.
constexpr const char* kSnapshotId = "([A-Za-z0-9_.-]{1,80})";

bool Applying(const HttpRequest& req) {
  const std::string mode = req.HasParam("mode") ? req.Param("mode") : "";
  if (mode != "preview" && mode != "apply") {
    throw HubError(400, "bad_request", "\"mode\" must be preview or apply", json{{"field", "mode"}});
  }
  return mode == "apply";
}

bool DeleteMissingOf(const HttpRequest& req) {
  const std::string value = req.HasParam("delete_missing") ? req.Param("delete_missing") : "false";
  if (value != "true" && value != "false") {
    throw HubError(400, "bad_request", "\"delete_missing\" must be true or false", json{{"field", "delete_missing"}});
  }
  return value == "true";
}

const Command& SyncCommand(SyncKind kind, bool apply) {
  if (kind == SyncKind::kGoods) return apply ? kGoodsSyncApply : kGoodsSyncPreview;
  return apply ? kBarcodesSyncApply : kBarcodesSyncPreview;
}

// The right that writing this kind of data needs.
Operation WriteOf(SyncKind kind) { return kind == SyncKind::kGoods ? Operation::kGoods : Operation::kBarcodes; }

SyncKind KindNamed(const std::string& kind) { return kind == "barcodes" ? SyncKind::kBarcodes : SyncKind::kGoods; }

// A snapshot's read-out as items: a barcode read-out's PLUs without a
// barcode hold nothing to restore.
json SnapshotItems(const Snapshot& s) {
  if (KindNamed(s.kind) == SyncKind::kGoods) return PriceListItems(s.content);
  json items = json::array();
  for (const json& item : BarcodeItems(s.content)) {
    json codes = json::array();
    for (const json& code : item["barcodes"]) {
      if (!code.get<std::string>().empty()) codes.push_back(code);
    }
    if (!codes.empty()) items.push_back({{"plu", item["plu"]}, {"barcodes", codes}});
  }
  return items;
}

std::string SnapshotFilePath(const Snapshot& s) {
  return "/api/v1/registers/" + s.register_id + "/goods/snapshots/" + s.id + "/exchange-file";
}

json SnapshotJson(const Snapshot& s, bool whole) {
  json j = {{"id", s.id}, {"register", s.register_id}, {"kind", s.kind}, {"job", s.job}, {"taken", IsoTime(s.taken)}};
  const json items = SnapshotItems(s);
  j["items"] = items.size();
  if (whole) {
    j[KindKey(KindNamed(s.kind))] = items;
    // The file's address, not its text: a code page 852 letter has no
    // character of its own in any one code page, so only the bytes rebuild it.
    j["exchange_file"] = s.content.empty() ? json(nullptr) : json(SnapshotFilePath(s));
    if (!s.kept.empty()) j["kept"] = json::parse(s.kept);
  }
  return j;
}

Snapshot FoundSnapshot(Hub& hub, const HttpRequest& req) {
  auto s = FindSnapshot(hub.Records(), req.matches[1], req.matches[2]);
  if (!s) throw HubError(404, "unknown_snapshot", "no snapshot \"" + req.matches[2] + "\" of this register");
  return *s;
}

}  // namespace

void PutBasis(const HttpRequest& req, Hub& hub, const std::string& kind, const std::vector<std::string>& registers,
              json& desired) {
  if (!req.HasParam("basis")) return;
  const std::string basis = req.Param("basis");
  if (basis != "known" && basis != "register") {
    throw HubError(400, "bad_request", "\"basis\" must be known or register", json{{"field", "basis"}});
  }
  if (basis == "known") {
    std::vector<std::string> unknown;
    for (const std::string& id : registers) {
      if (!KnownSince(hub.Records(), id, kind)) unknown.push_back(id);
    }
    if (!unknown.empty()) {
      throw HubError(409, "no_known_state",
                     "the hub holds no known state of the " + kind +
                         " of this register (never read whole, or written since without a read back): sync with "
                         "basis=register",
                     json{{"details", {{"registers", unknown}}}});
    }
  }
  desired["basis"] = basis;
}

void AddSyncRoutes(HttpServer& s, Hub& hub, const Submitter& submitter) {
  for (const SyncKind kind : {SyncKind::kGoods, SyncKind::kBarcodes}) {
    const std::string key = KindKey(kind);
    // An apply's right to write is asked with the right to read, before the
    // register is looked up: a token that may read every register but not
    // write learns nothing more of one that is not there.
    const auto sync_head = [&submitter, kind, check = submitter.KnownUpload(Operation::kRead)](const HttpRequest& req,
                                                                                               HttpResponse& res) {
      submitter.Require(req, Operation::kRead);
      if (req.Param("mode") == "apply") submitter.Require(req, WriteOf(kind));
      check(req, res);
      Applying(req);
      return false;
    };
    s.RouteWaiting(
        "POST", RegisterPath("/" + key + "/sync"),
        [&submitter, &hub, kind](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
          const bool apply = Applying(req);
          json desired = IsFile(MediaType(req)) ? DesiredFromFile(kind, req.body, DeleteMissingOf(req))
                                                : DesiredFromJson(kind, req.body);
          PutBasis(req, hub, KindKey(kind), {req.matches[1]}, desired);
          return submitter.Submit(req, res, SyncCommand(kind, apply), SyncRequestOf(std::move(desired), kind), 0,
                                  std::move(wake));
        },
        sync_head);
    s.RouteWaiting(
        "POST", RegisterPath("/" + key + "/drift"),
        [&submitter, kind, &hub](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
          if (!DesiredState(hub.Records(), req.matches[1], KindKey(kind))) {
            throw HubError(409, "no_desired_state",
                           std::string("no desired ") + KindKey(kind) +
                               " have been applied to this register through the hub: nothing to compare with");
          }
          return submitter.Submit(req, res, kind == SyncKind::kGoods ? kGoodsDrift : kBarcodesDrift, ToolRequest{}, 0,
                                  std::move(wake));
        },
        submitter.KnownCommand(Operation::kRead));
  }

  s.Route(
      "GET", RegisterPath("/goods/snapshots"),
      [&hub](const HttpRequest& req, HttpResponse& res) {
        json list = json::array();
        for (const Snapshot& snapshot : Snapshots(hub.Records(), req.matches[1])) {
          list.push_back(SnapshotJson(snapshot, false));
        }
        SendJson(res, 200, {{"snapshots", list}});
      },
      submitter.Known(Operation::kRead));
  s.Route(
      "GET", RegisterPath(std::string("/goods/snapshots/") + kSnapshotId),
      [&hub](const HttpRequest& req, HttpResponse& res) {
        SendJson(res, 200, SnapshotJson(FoundSnapshot(hub, req), true));
      },
      submitter.Known(Operation::kRead));
  s.Route(
      "GET", RegisterPath(std::string("/goods/snapshots/") + kSnapshotId + "/exchange-file"),
      [&hub](const HttpRequest& req, HttpResponse& res) {
        const Snapshot snapshot = FoundSnapshot(hub, req);
        if (snapshot.content.empty()) {
          throw HubError(404, "no_exchange_file", "this snapshot has no exchange file (the register held nothing)");
        }
        res.SetContent(snapshot.content, "application/octet-stream");
      },
      submitter.Known(Operation::kRead));
  s.RouteWaiting(
      "POST", RegisterPath(std::string("/goods/snapshots/") + kSnapshotId + "/restore"),
      [&submitter, &hub](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
        const bool apply = Applying(req);
        const Snapshot snapshot = FoundSnapshot(hub, req);
        const SyncKind kind = KindNamed(snapshot.kind);
        if (apply) submitter.Require(req, WriteOf(kind));
        // The register returns to what the snapshot holds.
        json desired = RestoreDesired(kind, SnapshotItems(snapshot), snapshot.id, snapshot.kept);
        PutBasis(req, hub, snapshot.kind, {req.matches[1]}, desired);
        return submitter.Submit(req, res, SyncCommand(kind, apply), SyncRequestOf(std::move(desired), kind), 0,
                                std::move(wake));
      },
      [check = submitter.KnownCommand(Operation::kRead)](const HttpRequest& req, HttpResponse& res) {
        check(req, res);
        Applying(req);
        return false;
      });
}

}  // namespace varkel::hub
