#include "sync/Sync.h"

#include <algorithm>
#include <optional>
#include <set>

#include "sync/BarcodesDiff.h"
#include "model/Commands.h"
#include "sync/GoodsDiff.h"
#include "exchange/Records.h"
#include "sync/SyncInput.h"
#include "store/PendingAudit.h"
#include "store/SyncRecords.h"
#include "sync/PendingSettle.h"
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
  json expected;                               // what a read-out should then give back
  std::map<long long, bool> whole_quantities;  // written, by PLU
  std::vector<long long> deleted;
  std::vector<long long> touched;  // the PLUs the upload's lines name
  std::vector<AuditRow> audit;
};

std::optional<std::string> Optional(const json& value) {
  if (value.is_null()) return std::nullopt;
  return AuditText(value);
}

Difference DifferenceOf(SyncKind kind, const json& wanted, const HeldRead& held, bool delete_missing,
                        const std::map<long long, bool>* applied) {
  Difference out;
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
    // Lines lent: the items equal by their lines are never made.
    GoodsDiff diff = held.lines != nullptr ? DiffGoodsLines(wanted, *held.lines, delete_missing, applied)
                                           : DiffGoods(wanted, held.Items(), delete_missing, applied);
    out.shown = diff.ToJson();
    out.upload = diff.upload;
    out.expected = std::move(diff.expected);
    for (const json& item : diff.add) row(item["plu"], "item", std::nullopt, item.dump());
    for (const json& item : diff.change) {
      for (const json& f : item["fields"]) row(item["plu"], f["field"], Optional(f["old"]), Optional(f["new"]));
    }
    for (const json& item : diff.remove) row(item["plu"], "item", item.dump(), std::nullopt);
    out.whole_quantities = std::move(diff.whole_quantities);
    out.deleted = std::move(diff.deleted);
  } else {
    const BarcodesDiff diff = DiffBarcodes(wanted, held.Items(), delete_missing);
    out.shown = diff.ToJson();
    out.upload = diff.upload;
    out.expected = wanted;
    for (const json& item : diff.add) {
      for (const json& code : item["barcodes"]) row(item["plu"], "barcode", std::nullopt, code.get<std::string>());
    }
    for (const json& item : diff.remove) {
      for (const json& code : item["barcodes"]) row(item["plu"], "barcode", code.get<std::string>(), std::nullopt);
    }
  }
  for (const json& item : out.upload) out.touched.push_back(item["plu"]);
  return out;
}

// The verify's words for what a second read-out holds other than expected.
json MismatchOf(SyncKind kind, const json& expected, const json& now, bool delete_missing) {
  if (kind == SyncKind::kGoods) return GoodsMismatch(expected, now, delete_missing);
  return DiffBarcodes(expected, now, delete_missing).Mismatch();
}

// The verify's words when only the written items were read again: every
// other item is as the difference found it (equal, or kept), so that the
// words of all the items are those of the written ones alone.
json WrittenMismatch(const json& expected, const json& now, const std::vector<long long>& touched,
                     bool delete_missing) {
  const std::set<long long> written(touched.begin(), touched.end());
  const auto of_written = [&](const json& items) {
    json out = json::array();
    for (const json& item : items) {
      const auto plu = item.find("plu");
      if (plu != item.end() && plu->is_number_integer() && written.count(plu->get<long long>()) != 0) {
        out.push_back(item);
      }
    }
    return out;
  };
  return GoodsMismatch(of_written(expected), of_written(now), delete_missing);
}

// What a snapshot keeps: `kept`'s members, then "whole_quantities" (its
// text), as the dump() of them all in one object would give them.
std::string KeptText(const json& kept, const std::string& whole_quantities) {
  if (whole_quantities.empty()) return kept.empty() ? "" : kept.dump();
  std::string text = kept.dump();
  text.pop_back();
  return text + (kept.empty() ? "" : ",") + "\"whole_quantities\":" + whole_quantities + "}";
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

// The job's audit rows, stamped.
std::vector<AuditRow> Stamped(std::vector<AuditRow> audit, const Job& job, Job::Time when) {
  for (AuditRow& r : audit) {
    r.time = when;
    r.register_id = job.register_id;
    r.job = job.id;
    r.rollout = job.rollout;
    r.caller = job.caller;
  }
  return audit;
}

// The rows a write about to begin would record, held until it has ended
// well; with the items a goods verify expects of the written ones.
PendingWrite PendingOf(SyncKind kind, const Job& job, const Difference& difference) {
  PendingWrite pending;
  pending.register_id = job.register_id;
  pending.kind = KindKey(kind);
  pending.job = job.id;
  pending.rollout = job.rollout;
  pending.caller = job.caller;
  pending.rows = difference.audit;
  if (kind == SyncKind::kGoods) {
    const std::set<long long> written(difference.touched.begin(), difference.touched.end());
    for (const json& item : difference.expected) {
      if (written.count(item.value("plu", -1LL)) != 0) pending.expected.push_back(item);
    }
    pending.deleted = difference.deleted;
  }
  return pending;
}

// The barcode read-out's items of `plus` that hold a barcode.
json BarcodesOf(const json& read_out, const std::vector<long long>& plus) {
  json out = json::array();
  for (const json& item : read_out) {
    if (std::find(plus.begin(), plus.end(), item.value("plu", -1LL)) == plus.end()) continue;
    json codes = json::array();
    for (const json& code : item["barcodes"]) {
      if (!code.get<std::string>().empty()) codes.push_back(code);
    }
    if (!codes.empty()) out.push_back({{"plu", item["plu"]}, {"barcodes", codes}});
  }
  return out;
}

// A goods restore's claim: what the snapshot could not hold it did not
// bring back.
json NotRestored(const json& goods) {
  json unknown = json::array();
  for (const json& item : goods) {
    if (!item.contains("whole_quantities")) unknown.push_back(item["plu"]);
  }
  json fields = json::array();
  for (const auto& [name, value] : ResetByWrite().items()) fields.push_back(name);
  return {{"fields", fields}, {"whole_quantities", unknown}};
}

// A goods restore's second part: the barcodes its snapshot kept of the
// items the snapshot's write deleted, put back on those items and read
// again. Fills result["barcodes_restored"]; a failure as Sync's.
std::optional<ProcedureOutcome> RestoreBarcodes(JobContext& context, const json& wanted, ProcedureOutcome& outcome) {
  const Job& job = context.Current();
  json& result = outcome.result["barcodes_restored"];
  result = json::object();
  const Step first = RunStep(context, kBarcodesRead, std::nullopt);
  if (first.Failed()) return first.Failure(outcome.result);
  HeldRead held;
  held.items = first.job.result[kBarcodesRead.result_key];
  Difference difference = DifferenceOf(SyncKind::kBarcodes, wanted, held, false, nullptr);
  result["difference"] = difference.shown;
  result["lines_written"] = difference.upload.size();
  result["verified"] = false;
  if (difference.upload.empty()) {
    result["mismatch"] = json::array();
    result["verified"] = true;
    return std::nullopt;
  }
  const PendingWrite pending = PendingOf(SyncKind::kBarcodes, job, difference);
  ForgetWritten(context.Records(), job.register_id, {}, false, [&] { HoldPending(context.Records(), pending); });
  const Step write = RunStep(context, kBarcodesUpload, UploadFileOf(SyncKind::kBarcodes, difference.upload));
  if (write.Failed()) return write.Failure(outcome.result);
  AppliedChange change;
  change.register_id = job.register_id;
  change.kind = KindKey(SyncKind::kBarcodes);
  change.job = job.id;
  change.when = std::chrono::system_clock::now();
  change.desired = nullptr;  // the barcodes' desired state stays the last barcodes sync's
  change.audit = Stamped(std::move(difference.audit), job, change.when);
  RecordApplied(context.Records(), change);
  const Step second = RunStep(context, kBarcodesRead, std::nullopt);
  if (second.Failed()) return second.Failure(outcome.result);
  result["mismatch"] =
      MismatchOf(SyncKind::kBarcodes, difference.expected, second.job.result[kBarcodesRead.result_key], false);
  if (!result["mismatch"].empty()) return std::nullopt;
  result["verified"] = true;
  return std::nullopt;
}

}  // namespace

ProcedureOutcome SyncOn(JobContext& context, SyncKind kind, SyncMode mode, SyncBasis& basis, const json* input) {
  const Flavour& flavour = FlavourOf(kind);
  const Job& job = context.Current();
  ProcedureOutcome outcome;
  json& result = outcome.result;
  result["mode"] = ModeName(mode);
  // A drift check compares with the state applied last, whichever job
  // applied it before this one's turn; a preview or an apply with the job's
  // input, parsed once by the caller where it has read it already.
  std::optional<json> desired_now;
  if (mode == Mode::kDrift) {
    desired_now = DesiredState(context.Records(), job.register_id, KindKey(kind));
  } else if (input == nullptr) {
    desired_now = json::parse(job.request.input.value_or("{}"));
  }
  const json* desired_in = input != nullptr && mode != Mode::kDrift ? input : desired_now ? &*desired_now : nullptr;
  if (desired_in == nullptr) {
    outcome.failure = FailureKind::kBadRequest;
    outcome.message = "no desired state has been applied to this register through the hub";
    return outcome;
  }
  const json& desired = *desired_in;
  const bool goods = kind == SyncKind::kGoods;
  const bool delete_missing = desired.value("delete_missing", false);
  const json& wanted = desired[KindKey(kind)];
  if (desired.contains("restored_from")) {
    result["restored_from"] = desired["restored_from"];
    if (goods) result["not_restored"] = NotRestored(wanted);
  }

  const std::map<long long, bool> applied =
      goods ? AppliedWholeQuantities(context.Records(), job.register_id) : std::map<long long, bool>();
  // The difference the basis asks for is the sync's own when what it then
  // read changed nothing: made once, not twice, on 10,000 items.
  std::optional<Difference> ahead;
  const HeldRead first = basis.Before(context, kind, mode == Mode::kApply, [&](const HeldRead& known) {
    ahead = DifferenceOf(kind, wanted, known, delete_missing, &applied);
    return ahead->upload;
  });
  if (first.failed) return Step{*first.failed}.Failure(result);
  // Before this apply writes anything: what a write cut short left.
  if (mode == Mode::kApply) SettlePending(context, kind, first);
  // What the basis lends, After changes: it is called only once the held
  // state before the write is no longer needed.
  Difference difference =
      first.as_given && ahead ? std::move(*ahead) : DifferenceOf(kind, wanted, first, delete_missing, &applied);
  ahead.reset();
  result["difference"] = std::move(difference.shown);
  if (mode != Mode::kApply) return outcome;

  // The snapshot keeps what the price list cannot: the barcodes of the
  // items about to be deleted (the register deletes them with the item),
  // read in this turn before the delete, and the quantity kinds known.
  // By number where the reader is installed: a whole barcode read-out
  // would cost as much as the sync saves.
  json kept = json::object();
  if (goods && !difference.deleted.empty()) {
    json read_out;
    if (context.HasReader()) {
      const ByNumber codes = ReadByNumber(context, SyncKind::kBarcodes, difference.deleted);
      if (codes.failed) return Step{*codes.failed}.Failure(result);
      read_out = BarcodeItems(codes.file);
    } else {
      const Step codes = RunStep(context, kBarcodesRead, std::nullopt);
      if (codes.Failed()) return codes.Failure(result);
      read_out = codes.job.result[kBarcodesRead.result_key];
    }
    json barcodes = BarcodesOf(read_out, difference.deleted);
    if (!barcodes.empty()) kept["barcodes"] = std::move(barcodes);
  }
  // The quantity kinds as their dump() gives them, {"plu":1,"whole_quantities":true}:
  // not 10,000 objects made to be dumped.
  std::string known;
  if (goods) {
    std::vector<long long> plus_held;
    if (first.lines != nullptr) {
      for (const auto& [plu, line] : *first.lines) plus_held.push_back(plu);
    } else {
      for (const json& item : first.Items()) plus_held.push_back(item.value("plu", -1LL));
    }
    for (const long long plu : plus_held) {
      const auto found = applied.find(plu);
      if (found == applied.end()) continue;
      known += known.empty() ? "[" : ",";
      known += "{\"plu\":" + std::to_string(found->first) +
               ",\"whole_quantities\":" + (found->second ? "true" : "false") + "}";
    }
    if (!known.empty()) known += "]";
  }
  // The job's record names the snapshot from now on: a hub stopped or
  // killed in the write leaves the job interrupted, still naming it.
  json so_far = {{"mode", ModeName(mode)}};
  if (result.contains("restored_from")) so_far["restored_from"] = result["restored_from"];
  result["snapshot"] = TakeSnapshot(context.Records(), job.register_id, KindKey(kind), job.id, first.file,
                                    std::chrono::system_clock::now(), KeptText(kept, known), so_far);

  result["lines_written"] = difference.upload.size();
  result["verified"] = false;
  if (!difference.upload.empty()) {
    basis.Writing(context);
    // Whatever the write leaves, the record of these items is unknown
    // until it has ended well; its audit rows are held until then.
    const PendingWrite pending = PendingOf(kind, job, difference);
    ForgetWritten(context.Records(), job.register_id, goods ? difference.touched : std::vector<long long>(), false,
                  [&] { HoldPending(context.Records(), pending); });
    const Step write = RunStep(context, flavour.write, UploadFileOf(kind, difference.upload));
    if (write.Failed()) return write.Failure(result);
  }
  AppliedChange change;
  change.register_id = job.register_id;
  change.kind = KindKey(kind);
  change.job = job.id;
  change.when = std::chrono::system_clock::now();
  // The items' text its route made with the input, when this is that input.
  const auto& items_text = job.request.items_text;
  change.desired_text = items_text && input != nullptr && input == job.request.parsed_input.get()
                            ? DesiredTextOfItems(KindKey(kind), *items_text, delete_missing)
                            : DesiredText(KindKey(kind), wanted, delete_missing);
  change.whole_quantities = std::move(difference.whole_quantities);
  change.deleted = std::move(difference.deleted);
  change.audit = Stamped(std::move(difference.audit), job, change.when);
  RecordApplied(context.Records(), change);

  // Nothing written: the first read is the register's state.
  const json* now = nullptr;
  HeldRead second;
  if (!difference.upload.empty()) {
    second = basis.After(context, kind, difference.upload);
    if (second.failed) return Step{*second.failed}.Failure(result);
    now = &second.Items();
  }
  if (now != nullptr) {
    result["mismatch"] = second.written_only && goods
                             ? WrittenMismatch(difference.expected, *now, difference.touched, delete_missing)
                             : MismatchOf(kind, difference.expected, *now, delete_missing);
  } else if (goods && first.lines != nullptr) {
    // Nothing written: the register holds what the difference was taken
    // from, which it found equal to the desired items.
    result["mismatch"] = json::array();
  } else {
    result["mismatch"] = MismatchOf(kind, difference.expected, first.Items(), delete_missing);
  }
  if (result["mismatch"].empty() && goods && desired.contains("restore_barcodes")) {
    if (auto failed = RestoreBarcodes(context, desired["restore_barcodes"], outcome)) return std::move(*failed);
    if (!result["barcodes_restored"]["verified"].get<bool>()) {
      outcome.failure = FailureKind::kVerifyMismatch;
      outcome.message = "the register does not hold the barcodes restored: " +
                        std::to_string(result["barcodes_restored"]["mismatch"].size()) +
                        " difference(s) after the write";
      return outcome;
    }
  }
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
