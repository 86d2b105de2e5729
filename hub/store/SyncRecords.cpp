#include "store/SyncRecords.h"

#include "store/JournalStatement.h"
#include "store/PendingAudit.h"
#include "store/StoredTime.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

constexpr const char* kSnapshotColumns = "SELECT id, register, kind, job, taken, content, kept FROM snapshots";

Snapshot SnapshotOf(Journal::Statement& row) {
  return {row.Text(0),
          row.Text(1),
          row.Text(2),
          row.Text(3),
          FromMillis(row.Int(4)),
          row.Text(5),
          row.IsNull(6) ? "" : row.Text(6)};
}

// The applied row of the true record: the values a goods write set that no
// read-out gives back. Rows of the field 'whole_quantities' are an earlier
// hub's, kept by a rule that missed writes; they are not taken as true.
constexpr const char* kWritten = "written";

}  // namespace

std::optional<bool> WholeQuantitiesIn(const std::string& value) {
  // The rows RecordApplied writes, known by their text: a register's every
  // item has one, and parsing each costs more than the sync's difference.
  if (value == R"({"whole_quantities":true})") return true;
  if (value == R"({"whole_quantities":false})") return false;
  const auto parsed = nlohmann::json::parse(value, nullptr, false);
  if (parsed.is_object() && parsed.value("whole_quantities", json()).is_boolean()) {
    return parsed["whole_quantities"].get<bool>();
  }
  return std::nullopt;
}

std::string TakeSnapshot(Journal& journal, const std::string& register_id, const std::string& kind,
                         const std::string& job, const std::string& content, Job::Time taken, const std::string& kept,
                         const json& result) {
  // One snapshot a job: the job's id names it.
  const std::string id = "snap-" + job;
  journal.Write([&] {
    if (result.is_object()) {
      // The end's record replaces it; until then it is what names the
      // snapshot. Its bytes are counted with the end's.
      json named = result;
      named["snapshot"] = id;
      Journal::Statement note(journal, "UPDATE jobs SET result = ? WHERE id = ? AND state = 'running'");
      note.Bind(1, named.dump(-1, ' ', false, json::error_handler_t::replace)).Bind(2, job).Step();
    }
    Journal::Statement put(
        journal, "INSERT INTO snapshots(id, register, kind, job, taken, content, kept) VALUES (?,?,?,?,?,?,?)");
    put.Bind(1, id).Bind(2, register_id).Bind(3, kind).Bind(4, job).Bind(5, Millis(taken)).BindBlob(6, content);
    if (kept.empty()) {
      put.BindNull(7);
    } else {
      put.Bind(7, kept);
    }
    put.Step();
  });
  return id;
}

std::vector<Snapshot> Snapshots(Journal& journal, const std::string& register_id) {
  std::vector<Snapshot> out;
  journal.Read([&] {
    Journal::Statement list(journal, (std::string(kSnapshotColumns) + " WHERE register = ? ORDER BY seq DESC").c_str());
    list.Bind(1, register_id);
    while (list.Step()) out.push_back(SnapshotOf(list));
  });
  return out;
}

std::optional<Snapshot> FindSnapshot(Journal& journal, const std::string& register_id, const std::string& id) {
  std::optional<Snapshot> out;
  journal.Read([&] {
    Journal::Statement find(journal, (std::string(kSnapshotColumns) + " WHERE register = ? AND id = ?").c_str());
    if (find.Bind(1, register_id).Bind(2, id).Step()) out = SnapshotOf(find);
  });
  return out;
}

size_t ForgetSnapshots(Journal& journal, const std::vector<std::string>& jobs) {
  size_t gone = 0;
  for (const std::string& job : jobs) {
    Journal::Statement forget(journal,
                              "DELETE FROM snapshots WHERE id = 'snap-' || ?1 AND NOT EXISTS"
                              " (SELECT 1 FROM rollout_registers WHERE snapshot = 'snap-' || ?1) RETURNING 1");
    forget.Bind(1, job);
    while (forget.Step()) ++gone;
  }
  return gone;
}

std::map<long long, bool> AppliedWholeQuantities(Journal& journal, const std::string& register_id) {
  std::map<long long, bool> out;
  journal.Read([&] {
    Journal::Statement list(journal, "SELECT plu, value FROM applied WHERE register = ? AND field = ?");
    list.Bind(1, register_id).Bind(2, kWritten);
    while (list.Step()) {
      if (const auto value = WholeQuantitiesIn(list.Text(1))) out.insert_or_assign(out.end(), list.Int(0), *value);
    }
  });
  return out;
}

void ForgetWritten(Journal& journal, const std::string& register_id, const std::vector<long long>& plus, bool all,
                   const std::function<void()>& also) {
  journal.Write([&] {
    if (all) {
      Journal::Statement forget(journal, "DELETE FROM applied WHERE register = ?");
      forget.Bind(1, register_id).Step();
    } else {
      for (const long long plu : plus) {
        Journal::Statement forget(journal, "DELETE FROM applied WHERE register = ? AND plu = ?");
        forget.Bind(1, register_id).Bind(2, static_cast<std::int64_t>(plu)).Step();
      }
    }
    if (also) also();
  });
}

void RecordApplied(Journal& journal, const AppliedChange& change) {
  journal.Write([&] {
    AppendAudit(journal, change.audit);
    DropPending(journal, change.register_id, change.kind, change.job);
    for (const long long plu : change.deleted) {
      Journal::Statement forget(journal, "DELETE FROM applied WHERE register = ? AND plu = ?");
      forget.Bind(1, change.register_id).Bind(2, static_cast<std::int64_t>(plu)).Step();
    }
    for (const auto& [plu, whole] : change.whole_quantities) {
      Journal::Statement put(journal,
                             "INSERT OR REPLACE INTO applied(register, plu, field, value, job) VALUES (?, ?, ?, ?, ?)");
      put.Bind(1, change.register_id).Bind(2, static_cast<std::int64_t>(plu)).Bind(3, kWritten);
      put.Bind(4, json{{"whole_quantities", whole}}.dump()).Bind(5, change.job).Step();
    }
    if (change.desired.is_null() && change.desired_text.empty()) return;
    Journal::Statement desired(
        journal, "INSERT OR REPLACE INTO desired(register, kind, job, applied, content) VALUES (?,?,?,?,?)");
    desired.Bind(1, change.register_id).Bind(2, change.kind).Bind(3, change.job).Bind(4, Millis(change.when));
    desired.Bind(5, change.desired_text.empty() ? change.desired.dump() : change.desired_text).Step();
  });
}

std::string DesiredText(const std::string& kind, const nlohmann::json& items, bool delete_missing) {
  return DesiredTextOfItems(kind, items.dump(), delete_missing);
}

std::string DesiredTextOfItems(const std::string& kind, const std::string& items_text, bool delete_missing) {
  // An object's members in the order of their names, as json's dump puts
  // them: "barcodes" < "delete_missing" < "goods".
  const std::string flag = std::string("\"delete_missing\":") + (delete_missing ? "true" : "false");
  const std::string list = json(kind).dump() + ":" + items_text;
  return "{" + (kind < "delete_missing" ? list + "," + flag : flag + "," + list) + "}";
}

std::optional<nlohmann::json> DesiredState(Journal& journal, const std::string& register_id, const std::string& kind) {
  std::optional<nlohmann::json> out;
  journal.Read([&] {
    Journal::Statement find(journal, "SELECT content FROM desired WHERE register = ? AND kind = ?");
    if (find.Bind(1, register_id).Bind(2, kind).Step()) out = nlohmann::json::parse(find.Text(0));
  });
  return out;
}

}  // namespace varkel::hub
