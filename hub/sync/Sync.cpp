#include "sync/Sync.h"

#include <optional>

#include "sync/BarcodesDiff.h"
#include "model/Commands.h"
#include "sync/GoodsDiff.h"
#include "exchange/Records.h"
#include "sync/SyncInput.h"
#include "store/SyncRecords.h"
#include "sync/SyncStep.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

using Mode = SyncMode;

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kPreview: return "preview";
    case Mode::kApply: return "apply";
    case Mode::kDrift: return "drift";
  }
  return "";
}

// One difference, whichever the kind, with what recording it needs.
struct Difference {
  json shown;
  json upload;
  json mismatch;
  std::map<long long, bool> whole_quantities;  // written, by PLU
  std::vector<long long> deleted;
  std::vector<AuditRow> audit;
};

std::optional<std::string> Optional(const json& value) {
  if (value.is_null()) return std::nullopt;
  return AuditText(value);
}

Difference DifferenceOf(SyncKind kind, const json& desired, const json& held,
                        const std::map<long long, bool>* applied) {
  Difference out;
  const bool delete_missing = desired.value("delete_missing", false);
  const auto row = [&](long long plu, const std::string& field, std::optional<std::string> old_value,
                       std::optional<std::string> new_value) {
    AuditRow r;
    r.plu = plu;
    r.field = field;
    r.old_value = std::move(old_value);
    r.new_value = std::move(new_value);
    out.audit.push_back(std::move(r));
  };
  if (kind == SyncKind::kGoods) {
    const GoodsDiff diff = DiffGoods(desired["goods"], held, delete_missing, applied);
    out.shown = diff.ToJson();
    out.upload = diff.upload;
    out.mismatch = diff.Mismatch();
    for (const json& item : diff.add) row(item["plu"], "item", std::nullopt, item.dump());
    for (const json& item : diff.change) {
      for (const json& f : item["fields"]) row(item["plu"], f["field"], Optional(f["old"]), Optional(f["new"]));
    }
    for (const json& item : diff.remove) {
      row(item["plu"], "item", item.dump(), std::nullopt);
      out.deleted.push_back(item["plu"]);
    }
    for (const json& item : diff.upload) {
      if (item.contains("whole_quantities")) out.whole_quantities[item["plu"]] = item["whole_quantities"];
    }
  } else {
    const BarcodesDiff diff = DiffBarcodes(desired["barcodes"], held, delete_missing);
    out.shown = diff.ToJson();
    out.upload = diff.upload;
    out.mismatch = diff.Mismatch();
    for (const json& item : diff.add) {
      for (const json& code : item["barcodes"]) row(item["plu"], "barcode", std::nullopt, code.get<std::string>());
    }
    for (const json& item : diff.remove) {
      for (const json& code : item["barcodes"]) row(item["plu"], "barcode", code.get<std::string>(), std::nullopt);
    }
  }
  return out;
}

struct Flavour {
  SyncKind kind;
  const Command& read;
  const Command& write;
};

const Flavour& FlavourOf(SyncKind kind) {
  static const Flavour goods{SyncKind::kGoods, kPriceList, kGoodsUpload};
  static const Flavour barcodes{SyncKind::kBarcodes, kBarcodesRead, kBarcodesUpload};
  return kind == SyncKind::kGoods ? goods : barcodes;
}

}  // namespace

ProcedureOutcome SyncOn(JobContext& context, SyncKind kind, SyncMode mode, SyncBasis& basis) {
  const Flavour& flavour = FlavourOf(kind);
  const Job& job = context.Current();
  ProcedureOutcome outcome;
  json& result = outcome.result;
  result["mode"] = ModeName(mode);
  // A drift check compares with the state applied last, whichever job
  // applied it before this one's turn.
  std::optional<json> desired_now = mode == Mode::kDrift
                                        ? DesiredState(context.Records(), job.register_id, KindKey(kind))
                                        : json::parse(job.request.input.value_or("{}"));
  if (!desired_now) {
    outcome.failure = FailureKind::kBadRequest;
    outcome.message = "no desired state has been applied to this register through the hub";
    return outcome;
  }
  const json& desired = *desired_now;
  if (desired.contains("restored_from")) result["restored_from"] = desired["restored_from"];

  const std::map<long long, bool> applied = AppliedWholeQuantities(context.Records(), job.register_id);
  const HeldRead first = basis.Before(context, kind, mode == Mode::kApply, [&](const json& known) {
    return DifferenceOf(kind, desired, known, &applied).upload;
  });
  if (first.failed) return Step{*first.failed}.Failure(result);
  const json& held = first.items;
  if (mode == Mode::kApply) {
    result["snapshot"] = TakeSnapshot(context.Records(), job.register_id, KindKey(kind), job.id, first.file,
                                      std::chrono::system_clock::now());
  }
  Difference difference = DifferenceOf(kind, desired, held, &applied);
  result["difference"] = difference.shown;
  if (mode != Mode::kApply) return outcome;

  result["lines_written"] = difference.upload.size();
  result["verified"] = false;
  if (!difference.upload.empty()) {
    basis.Writing(context);
    const Step write = RunStep(context, flavour.write, UploadFileOf(kind, difference.upload));
    if (write.Failed()) return write.Failure(result);
  }
  AppliedChange change;
  change.register_id = job.register_id;
  change.kind = KindKey(kind);
  change.job = job.id;
  change.when = std::chrono::system_clock::now();
  change.desired = {{KindKey(kind), desired[KindKey(kind)]},
                    {"delete_missing", desired.value("delete_missing", false)}};
  change.whole_quantities = std::move(difference.whole_quantities);
  change.deleted = std::move(difference.deleted);
  for (AuditRow& r : difference.audit) {
    r.time = change.when;
    r.register_id = job.register_id;
    r.job = job.id;
    r.rollout = job.rollout;
    r.caller = job.caller;
  }
  change.audit = std::move(difference.audit);
  RecordApplied(context.Records(), change);

  // Nothing written: the first read is the register's state.
  json now = held;
  if (!difference.upload.empty()) {
    const HeldRead second = basis.After(context, kind, difference.upload);
    if (second.failed) return Step{*second.failed}.Failure(result);
    now = second.items;
  }
  result["mismatch"] = DifferenceOf(kind, desired, now, nullptr).mismatch;
  if (!result["mismatch"].empty()) {
    outcome.failure = FailureKind::kVerifyMismatch;
    outcome.message = "the register does not hold what was written: " + std::to_string(result["mismatch"].size()) +
                      " difference(s) after the write";
    return outcome;
  }
  result["verified"] = true;
  return outcome;
}

ProcedureOutcome GoodsDrift(JobContext& context) {
  return SyncOn(context, SyncKind::kGoods, Mode::kDrift, *RegisterBasis());
}
ProcedureOutcome BarcodesDrift(JobContext& context) {
  return SyncOn(context, SyncKind::kBarcodes, Mode::kDrift, *RegisterBasis());
}

}  // namespace varkel::hub
