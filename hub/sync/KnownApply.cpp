#include "sync/KnownApply.h"

#include <algorithm>
#include <set>

#include "exchange/Records.h"
#include "sync/Sync.h"
#include "sync/SyncStep.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

std::vector<long long> PlusOf(const json& upload) {
  std::set<long long> plus;
  for (const json& item : upload) {
    if (item.contains("plu") && item["plu"].is_number_integer()) plus.insert(item["plu"].get<long long>());
  }
  return {plus.begin(), plus.end()};
}

class KnownRead : public SyncBasis {
 public:
  explicit KnownRead(KnownState known) : known_(std::move(known)) {}

  HeldRead Before(JobContext& context, SyncKind kind, bool apply, const UploadOf& upload) override {
    if (!apply) return Held(true);
    // What the register held of what would be written, read before the
    // write: the snapshot and the difference rest on it.
    const std::vector<long long> plus = PlusOf(upload(Held(false)));
    if (!plus.empty()) {
      const ByNumber read = ReadByNumber(context, kind, plus);
      if (read.failed) {
        HeldRead held;
        held.failed = read.failed;
        return held;
      }
      // Of the items asked only: a line of any other says nothing here.
      const std::map<long long, std::string> lines = LinesByPlu(known_.kind, read.file);
      std::map<long long, std::string> was;
      std::map<long long, std::string> now;
      for (const long long plu : plus) {
        if (const auto found = known_.lines.find(plu); found != known_.lines.end()) was.insert(*found);
        if (const auto found = lines.find(plu); found != lines.end()) now.insert(*found);
      }
      drift_ = DriftOf(known_.kind, was, now);
      Take(plus, now);
      Record(context, plus, read.file, false);
    }
    HeldRead held = Held(true);
    held.as_given = drift_.empty();
    return held;
  }

  void Writing(JobContext& context) override {
    context.Records().Write([&] { MakeStale(context.Records(), context.Current().register_id); });
  }

  HeldRead After(JobContext& context, SyncKind kind, const json& upload) override {
    HeldRead held;
    const std::vector<long long> plus = PlusOf(upload);
    const ByNumber read = ReadByNumber(context, kind, plus);
    if (read.failed) {
      held.failed = read.failed;
      return held;
    }
    const std::map<long long, std::string> lines = LinesByPlu(known_.kind, read.file);
    Take(plus, lines);
    // Every item written has been read back: the state is whole again.
    Record(context, plus, read.file, true);
    read_back_ = plus.size();
    if (kind == SyncKind::kGoods) {
      // The written items alone, as read back (a goods verify on this
      // basis reads no other); no file: a sync keeps only the first read's.
      std::map<long long, std::string> back;
      for (const long long plu : plus) {
        if (const auto found = lines.find(plu); found != lines.end()) back.insert(*found);
      }
      held.items = ItemsOf(known_.kind, back);
      held.written_only = true;
      return held;
    }
    return Held(false);
  }

  void Tell(json& result, bool apply) const override {
    result["basis"] = "known";
    result["known_age_seconds"] = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - known_.read).count());
    result["drift"] = drift_;
    if (apply) result["items_read_back"] = read_back_;
  }

 private:
  // The items asked are as read: held with their lines, or not held.
  void Take(const std::vector<long long>& plus, const std::map<long long, std::string>& read) {
    for (const long long plu : plus) {
      const auto found = read.find(plu);
      if (found != read.end()) {
        known_.lines[plu] = found->second;
      } else {
        known_.lines.erase(plu);
      }
    }
  }
  // The known lines lent, with their file when `with_file`.
  HeldRead Held(bool with_file) const {
    HeldRead held;
    held.lines = &known_.lines;
    held.kind = known_.kind;
    if (with_file) held.file = FileOf(known_.lines);
    return held;
  }
  void Record(JobContext& context, const std::vector<long long>& plus, const std::string& file, bool usable) {
    const Job& job = context.Current();
    context.Records().Write([&] {
      KnowItems(context.Records(), job.register_id, known_.kind, job.id, plus, file, std::chrono::system_clock::now(),
                usable);
    });
  }

  KnownState known_;
  json drift_ = json::array();
  size_t read_back_ = 0;
};

ProcedureOutcome OnBasis(JobContext& context, SyncKind kind, SyncMode mode) {
  const Job& job = context.Current();
  const json parsed = job.request.parsed_input ? json() : json::parse(job.request.input.value_or("{}"), nullptr, false);
  const json& input = job.request.parsed_input ? *job.request.parsed_input : parsed;
  const std::string asked = input.is_object() && input.contains("basis") && input["basis"].is_string()
                                ? input["basis"].get<std::string>()
                                : "";
  // Without the reader only a preview, or a caller who asks, takes the
  // known state: an apply on it could not read.
  const bool by_default = context.HasReader() || mode != SyncMode::kApply;
  std::optional<KnownState> known;
  if (asked == "known" || (asked.empty() && by_default)) {
    known = LoadKnown(context.Records(), job.register_id, KindKey(kind));
  }
  if (asked == "known" && !known) {
    ProcedureOutcome outcome;
    outcome.result = {{"mode", mode == SyncMode::kApply ? "apply" : "preview"}, {"basis", "known"}};
    outcome.failure = FailureKind::kBadRequest;
    outcome.message = std::string("the hub holds no known state of this register's ") + KindKey(kind) +
                      " (never read whole, or written since without a read back): sync with basis=register";
    return outcome;
  }
  const std::unique_ptr<SyncBasis> basis = known ? KnownBasis(std::move(*known)) : RegisterBasis();
  // Parsed once here for the basis and the sync both: 10,000 items' input
  // costs more to parse than the rest of a preview.
  ProcedureOutcome outcome = SyncOn(context, kind, mode, *basis, input.is_discarded() ? nullptr : &input);
  basis->Tell(outcome.result, mode == SyncMode::kApply);
  return outcome;
}

}  // namespace

std::unique_ptr<SyncBasis> KnownBasis(KnownState known) { return std::make_unique<KnownRead>(std::move(known)); }

ProcedureOutcome GoodsSyncPreview(JobContext& context) {
  return OnBasis(context, SyncKind::kGoods, SyncMode::kPreview);
}
ProcedureOutcome GoodsSyncApply(JobContext& context) { return OnBasis(context, SyncKind::kGoods, SyncMode::kApply); }
ProcedureOutcome BarcodesSyncPreview(JobContext& context) {
  return OnBasis(context, SyncKind::kBarcodes, SyncMode::kPreview);
}
ProcedureOutcome BarcodesSyncApply(JobContext& context) {
  return OnBasis(context, SyncKind::kBarcodes, SyncMode::kApply);
}

}  // namespace varkel::hub
