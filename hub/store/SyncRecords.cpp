#include "store/SyncRecords.h"

#include "store/JournalStatement.h"

namespace varkel::hub {
namespace {

std::int64_t Millis(Job::Time t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

Job::Time FromMillis(std::int64_t ms) { return Job::Time{std::chrono::milliseconds(ms)}; }

constexpr const char* kSnapshotColumns = "SELECT id, register, kind, job, taken, content FROM snapshots";

Snapshot SnapshotOf(Journal::Statement& row) {
  return {row.Text(0), row.Text(1), row.Text(2), row.Text(3), FromMillis(row.Int(4)), row.Text(5)};
}

}  // namespace

std::string TakeSnapshot(Journal& journal, const std::string& register_id, const std::string& kind,
                         const std::string& job, const std::string& content, Job::Time taken) {
  // One snapshot a job: the job's id names it.
  const std::string id = "snap-" + job;
  journal.Write([&] {
    Journal::Statement put(journal,
                           "INSERT INTO snapshots(id, register, kind, job, taken, content) VALUES (?,?,?,?,?,?)");
    put.Bind(1, id).Bind(2, register_id).Bind(3, kind).Bind(4, job).Bind(5, Millis(taken)).BindBlob(6, content);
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
    Journal::Statement list(journal,
                            "SELECT plu, value FROM applied WHERE register = ? AND field = 'whole_quantities'");
    list.Bind(1, register_id);
    while (list.Step()) out[list.Int(0)] = list.Text(1) == "true";
  });
  return out;
}

void RecordApplied(Journal& journal, const AppliedChange& change) {
  journal.Write([&] {
    AppendAudit(journal, change.audit);
    for (const auto& [plu, whole] : change.whole_quantities) {
      Journal::Statement put(journal,
                             "INSERT OR REPLACE INTO applied(register, plu, field, value, job)"
                             " VALUES (?, ?, 'whole_quantities', ?, ?)");
      put.Bind(1, change.register_id).Bind(2, static_cast<std::int64_t>(plu)).Bind(3, whole ? "true" : "false");
      put.Bind(4, change.job).Step();
    }
    for (const long long plu : change.deleted) {
      Journal::Statement forget(journal, "DELETE FROM applied WHERE register = ? AND plu = ?");
      forget.Bind(1, change.register_id).Bind(2, static_cast<std::int64_t>(plu)).Step();
    }
    Journal::Statement put(journal,
                           "INSERT OR REPLACE INTO desired(register, kind, job, applied, content) VALUES (?,?,?,?,?)");
    put.Bind(1, change.register_id).Bind(2, change.kind).Bind(3, change.job).Bind(4, Millis(change.when));
    put.Bind(5, change.desired.dump()).Step();
  });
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
