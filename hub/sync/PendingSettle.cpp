#include "sync/PendingSettle.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/PendingAudit.h"
#include "store/SyncRecords.h"
#include "sync/GoodsDiff.h"

namespace varkel::hub {
namespace {

using nlohmann::json;
using Lines = std::map<long long, std::string>;

Lines Of(const Lines& lines, const std::set<long long>& plus) {
  Lines out;
  for (const long long plu : plus) {
    if (const auto found = lines.find(plu); found != lines.end()) out.insert(*found);
  }
  return out;
}

bool Differ(const Lines& before, const Lines& after, long long plu) {
  const auto b = before.find(plu);
  const auto a = after.find(plu);
  if ((b == before.end()) != (a == after.end())) return true;
  return b != before.end() && b->second != a->second;
}

// A goods line writes its whole item: an item's rows are all written when
// the register holds it as the write's verify expected (absent, for a
// delete), and its line is not the one the snapshot read.
std::vector<AuditRow> GoodsWritten(const PendingWrite& write, const std::set<long long>& plus, const Lines& before,
                                   const Lines& after) {
  json expected = json::array();
  for (const json& item : write.expected) {
    if (item.is_object() && plus.count(item.value("plu", -1LL)) != 0) expected.push_back(item);
  }
  std::set<long long> unlike;
  for (const json& differs : GoodsMismatch(expected, ItemsOf("goods", after), true)) {
    unlike.insert(differs.value("plu", -1LL));
  }
  std::vector<AuditRow> rows;
  for (const AuditRow& row : write.rows) {
    if (unlike.count(row.plu) == 0 && Differ(before, after, row.plu)) rows.push_back(row);
  }
  return rows;
}

std::map<long long, std::set<std::string>> CodesOf(const Lines& lines) {
  std::map<long long, std::set<std::string>> out;
  for (const json& item : ItemsOf("barcodes", lines)) {
    auto& codes = out[item.value("plu", -1LL)];
    for (const json& code : item.value("barcodes", json::array())) {
      if (code.is_string() && !code.get<std::string>().empty()) codes.insert(code.get<std::string>());
    }
  }
  return out;
}

// A barcode row is written when the register holds the code as the row
// leaves it: the row is there only because the write's own read found the
// code otherwise (a goods restore's barcodes have no snapshot of their own).
std::vector<AuditRow> BarcodesWritten(const PendingWrite& write, const Lines& after) {
  const auto is = CodesOf(after);
  std::vector<AuditRow> rows;
  for (const AuditRow& row : write.rows) {
    if (row.old_value.has_value() == row.new_value.has_value()) continue;  // no row of a barcode write
    const std::string& code = row.new_value ? *row.new_value : *row.old_value;
    const auto found = is.find(row.plu);
    const bool holds = found != is.end() && found->second.count(code) != 0;
    if (holds == row.new_value.has_value()) rows.push_back(row);
  }
  return rows;
}

// `snapshot`: what the register held before a goods write.
std::vector<AuditRow> Written(const PendingWrite& write, const std::string* snapshot, const HeldRead& now) {
  std::set<long long> plus;
  for (const AuditRow& row : write.rows) plus.insert(row.plu);
  if (plus.empty()) return {};
  const bool goods = write.kind == "goods";
  if (goods && snapshot == nullptr) return {};
  try {
    const Lines before = goods ? Of(LinesByPlu(write.kind, *snapshot), plus) : Lines();
    const Lines after = now.lines != nullptr ? Of(*now.lines, plus) : Of(LinesByPlu(write.kind, now.file), plus);
    return goods ? GoodsWritten(write, plus, before, after) : BarcodesWritten(write, after);
  } catch (const std::exception&) {
    return {};  // a read-out or a held row it cannot tell by: nothing is claimed
  }
}

}  // namespace

void SettlePending(JobContext& context, SyncKind kind, const HeldRead& now) {
  Journal& journal = context.Records();
  const Job& job = context.Current();
  const std::optional<PendingWrite> write = FindPending(journal, job.register_id, KindKey(kind));
  if (!write || write->job == job.id) return;
  std::vector<AuditRow> rows;
  // A later write, its job forgotten, or for goods no snapshot left to say
  // what the register held before: what the write did is unknowable, and
  // it is dropped without a row.
  if (!WrittenSince(journal, job.register_id, write->job, job.id)) {
    std::optional<Snapshot> snapshot;
    if (kind == SyncKind::kGoods) snapshot = FindSnapshot(journal, job.register_id, "snap-" + write->job);
    rows = Written(*write, snapshot ? &snapshot->content : nullptr, now);
  }
  // Stamped now, when the hub learned them: a reader of the trail since
  // its last look misses no row.
  const auto when = std::chrono::system_clock::now();
  for (AuditRow& row : rows) row.time = when;
  SettlePendingRows(journal, *write, rows);
}

}  // namespace varkel::hub
