#include "sync/Sync.h"

#include <optional>

#include "sync/BarcodesDiff.h"
#include "model/Commands.h"
#include "sync/GoodsDiff.h"
#include "exchange/Records.h"
#include "sync/SyncInput.h"
#include "store/SyncRecords.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

enum class Mode { kPreview, kApply, kDrift };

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

// One tool run judged as the command of one run would be.
struct Step {
  Job job;
  bool Failed() const { return job.state != JobState::kSucceeded; }
  ProcedureOutcome Failure(json result) const {
    return {std::move(result), job.failure.value_or(FailureKind::kToolFailed), job.failure_message, job.errors};
  }
};

Step RunStep(JobContext& context, const Command& command, std::optional<std::string> input) {
  ToolRequest request;
  request.arguments = {std::to_string(command.code), kExchangeFile};
  request.read_output = !input.has_value();
  request.input = std::move(input);
  Step step;
  step.job.command = command;
  if (request.input) step.job.lines = CountLines(*request.input);
  step.job.Conclude(context.Run(std::move(request)));
  return step;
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

ProcedureOutcome Sync(JobContext& context, SyncKind kind, Mode mode) {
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

  const Step first = RunStep(context, flavour.read, std::nullopt);
  if (first.Failed()) return first.Failure(result);
  const json& held = first.job.result[flavour.read.result_key];
  if (mode == Mode::kApply) {
    result["snapshot"] = TakeSnapshot(context.Records(), job.register_id, KindKey(kind), job.id,
                                      first.job.exchange_file.value_or(""), std::chrono::system_clock::now());
  }
  const std::map<long long, bool> applied = AppliedWholeQuantities(context.Records(), job.register_id);
  Difference difference = DifferenceOf(kind, desired, held, &applied);
  result["difference"] = difference.shown;
  if (mode != Mode::kApply) return outcome;

  result["lines_written"] = difference.upload.size();
  result["verified"] = false;
  if (!difference.upload.empty()) {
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
    const Step second = RunStep(context, flavour.read, std::nullopt);
    if (second.Failed()) return second.Failure(result);
    now = second.job.result[flavour.read.result_key];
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

}  // namespace

ProcedureOutcome GoodsSyncPreview(JobContext& context) { return Sync(context, SyncKind::kGoods, Mode::kPreview); }
ProcedureOutcome GoodsSyncApply(JobContext& context) { return Sync(context, SyncKind::kGoods, Mode::kApply); }
ProcedureOutcome GoodsDrift(JobContext& context) { return Sync(context, SyncKind::kGoods, Mode::kDrift); }
ProcedureOutcome BarcodesSyncPreview(JobContext& context) { return Sync(context, SyncKind::kBarcodes, Mode::kPreview); }
ProcedureOutcome BarcodesSyncApply(JobContext& context) { return Sync(context, SyncKind::kBarcodes, Mode::kApply); }
ProcedureOutcome BarcodesDrift(JobContext& context) { return Sync(context, SyncKind::kBarcodes, Mode::kDrift); }

}  // namespace varkel::hub
