#include "exchange/Records.h"
#include "model/Commands.h"
#include "sync/SyncBasis.h"
#include "sync/SyncStep.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

json ItemOf(const std::string& kind, const std::string& line) {
  const json items = kind == "goods" ? PriceListItems(line) : BarcodeItems(line);
  return items.empty() ? json() : items[0];
}

class WholeRead : public SyncBasis {
 public:
  HeldRead Before(JobContext& context, SyncKind kind, bool, const UploadOf&) override {
    // As known before this read makes it known anew.
    const std::optional<KnownState> known = LoadKnown(context.Records(), context.Current().register_id, KindKey(kind));
    HeldRead held = Read(context, kind);
    if (held.failed) return held;
    if (known) drift_ = DriftOf(KindKey(kind), known->lines, LinesByPlu(KindKey(kind), held.file));
    return held;
  }
  void Writing(JobContext& context) override {
    context.Records().Write([&] { MakeStale(context.Records(), context.Current().register_id); });
  }
  HeldRead After(JobContext& context, SyncKind kind, const json&) override {
    HeldRead held = Read(context, kind);
    if (!held.failed) read_back_ = held.items.size();
    return held;
  }
  void Tell(json& result, bool apply) const override {
    result["basis"] = "register";
    result["known_age_seconds"] = nullptr;
    result["drift"] = drift_;
    if (apply) result["items_read_back"] = read_back_;
  }

 private:
  // The whole read-out, which makes the register's state known.
  static HeldRead Read(JobContext& context, SyncKind kind) {
    const Command& read = kind == SyncKind::kGoods ? kPriceList : kBarcodesRead;
    const Step step = RunStep(context, read, std::nullopt);
    HeldRead held;
    if (step.Failed()) {
      held.failed = step.job;
      return held;
    }
    held.items = step.job.result[read.result_key];
    held.file = step.job.exchange_file.value_or("");
    const Job& job = context.Current();
    context.Records().Write([&] {
      KnowWhole(context.Records(), job.register_id, KindKey(kind), job.id, held.file, std::chrono::system_clock::now());
    });
    return held;
  }

  json drift_ = json::array();
  size_t read_back_ = 0;
};

}  // namespace

std::unique_ptr<SyncBasis> RegisterBasis() { return std::make_unique<WholeRead>(); }

json DriftOf(const std::string& kind, const std::map<long long, std::string>& known,
             const std::map<long long, std::string>& read) {
  json drift = json::array();
  auto k = known.begin();
  auto r = read.begin();
  // Both in PLU order: one walk.
  while (k != known.end() || r != read.end()) {
    const bool take_known = r == read.end() || (k != known.end() && k->first <= r->first);
    const bool take_read = k == known.end() || (r != read.end() && r->first <= k->first);
    const long long plu = take_known ? k->first : r->first;
    const std::string* was = take_known ? &k->second : nullptr;
    const std::string* is = take_read ? &r->second : nullptr;
    if (was == nullptr || is == nullptr || *was != *is) {
      drift.push_back(
          {{"plu", plu}, {"known", was ? ItemOf(kind, *was) : json()}, {"read", is ? ItemOf(kind, *is) : json()}});
    }
    if (take_known) ++k;
    if (take_read) ++r;
  }
  return drift;
}

const json& HeldRead::Items() const {
  if (lines == nullptr) return items;
  if (!made_) made_ = ItemsOf(kind, *lines);
  return *made_;
}

json ItemsOf(const std::string& kind, const std::map<long long, std::string>& lines) {
  const std::string file = FileOf(lines);
  return kind == "goods" ? PriceListItems(file) : BarcodeItems(file);
}

}  // namespace varkel::hub
