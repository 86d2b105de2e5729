#include "store/PendingAudit.h"

#include "store/JournalStatement.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// Kept beside the values written (the applied table): one row a register and
// kind, under a PLU no item has, so that no item's record is mistaken for
// it; a plain goods write that forgets the register's whole record forgets
// it too, which only leaves less to settle.
constexpr long long kPendingPlu = -1;

std::string FieldOf(const std::string& kind) { return "pending " + kind; }

json Text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

std::optional<std::string> Value(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

void HoldPending(Journal& journal, const PendingWrite& write) {
  json rows = json::array();
  for (const AuditRow& r : write.rows) {
    rows.push_back({r.plu, r.field, Text(r.old_value), Text(r.new_value)});
  }
  const json held = {{"rollout", write.rollout},
                     {"caller", write.caller},
                     {"expected", write.expected},
                     {"deleted", write.deleted},
                     {"rows", rows}};
  Journal::Statement put(journal,
                         "INSERT OR REPLACE INTO applied(register, plu, field, value, job) VALUES (?, ?, ?, ?, ?)");
  put.Bind(1, write.register_id).Bind(2, static_cast<std::int64_t>(kPendingPlu)).Bind(3, FieldOf(write.kind));
  put.Bind(4, held.dump(-1, ' ', false, json::error_handler_t::replace)).Bind(5, write.job).Step();
}

void DropPending(Journal& journal, const std::string& register_id, const std::string& kind, const std::string& job) {
  Journal::Statement drop(journal, "DELETE FROM applied WHERE register = ? AND plu = ? AND field = ? AND job = ?");
  drop.Bind(1, register_id).Bind(2, static_cast<std::int64_t>(kPendingPlu)).Bind(3, FieldOf(kind)).Bind(4, job);
  drop.Step();
}

std::optional<PendingWrite> FindPending(Journal& journal, const std::string& register_id, const std::string& kind) {
  std::optional<PendingWrite> out;
  journal.Read([&] {
    Journal::Statement find(journal, "SELECT value, job FROM applied WHERE register = ? AND plu = ? AND field = ?");
    find.Bind(1, register_id).Bind(2, static_cast<std::int64_t>(kPendingPlu)).Bind(3, FieldOf(kind));
    if (!find.Step()) return;
    const json held = json::parse(find.Text(0), nullptr, false);
    PendingWrite write;
    write.register_id = register_id;
    write.kind = kind;
    write.job = find.Text(1);
    // What cannot be read is settled as nothing written: no row claims a
    // value on the strength of it.
    if (held.is_object()) {
      write.rollout = held.value("rollout", "");
      write.caller = held.value("caller", "");
      write.expected = held.value("expected", json::array());
      for (const json& plu : held.value("deleted", json::array())) {
        if (plu.is_number_integer()) write.deleted.push_back(plu.get<long long>());
      }
      for (const json& r : held.value("rows", json::array())) {
        if (!r.is_array() || r.size() != 4 || !r[0].is_number_integer() || !r[1].is_string()) continue;
        AuditRow row;
        row.register_id = register_id;
        row.plu = r[0].get<long long>();
        row.field = r[1].get<std::string>();
        row.old_value = Value(r[2]);
        row.new_value = Value(r[3]);
        row.job = write.job;
        row.rollout = write.rollout;
        row.caller = write.caller;
        write.rows.push_back(std::move(row));
      }
    }
    out = std::move(write);
  });
  return out;
}

bool WrittenSince(Journal& journal, const std::string& register_id, const std::string& job,
                  const std::string& current) {
  bool written = true;
  journal.Read([&] {
    // By the journal's order of the jobs, not their clock's.
    Journal::Statement since(journal, "SELECT seq FROM jobs WHERE id = ? AND register = ?");
    if (!since.Bind(1, job).Bind(2, register_id).Step()) return;  // forgotten: nothing can be told
    const std::int64_t seq = since.Int(0);
    Journal::Statement later(
        journal,
        "SELECT 1 FROM jobs WHERE register = ?1 AND seq > ?2 AND id != ?3 AND started != 0 AND"
        " (operation IN ('goods-upload', 'barcodes-upload', 'barcodes-delete-item', 'barcodes-delete-all') OR"
        " (operation IN ('goods-sync-apply', 'barcodes-sync-apply') AND"
        " EXISTS (SELECT 1 FROM snapshots WHERE snapshots.id = 'snap-' || jobs.id))) LIMIT 1");
    later.Bind(1, register_id).Bind(2, seq).Bind(3, current);
    written = later.Step();
    while (later.Step()) {
    }
  });
  return written;
}

void SettlePendingRows(Journal& journal, const PendingWrite& write, const std::vector<AuditRow>& rows) {
  journal.Write([&] {
    Journal::Statement held(journal, "SELECT 1 FROM applied WHERE register = ? AND plu = ? AND field = ? AND job = ?");
    held.Bind(1, write.register_id).Bind(2, static_cast<std::int64_t>(kPendingPlu)).Bind(3, FieldOf(write.kind));
    if (!held.Bind(4, write.job).Step()) return;  // settled already: once only
    while (held.Step()) {
    }
    AppendAudit(journal, rows);
    DropPending(journal, write.register_id, write.kind, write.job);
  });
}

}  // namespace varkel::hub
