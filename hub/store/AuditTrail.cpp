#include "store/AuditTrail.h"

#include "store/JournalStatement.h"
#include "store/StoredTime.h"

namespace varkel::hub {
namespace {

nlohmann::json Value(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json AuditRow::ToJson() const {
  return {{"time", IsoTime(time)},
          {"register", register_id},
          {"plu", plu},
          {"field", field},
          {"old", Value(old_value)},
          {"new", Value(new_value)},
          {"job", job},
          {"rollout", rollout.empty() ? nlohmann::json(nullptr) : nlohmann::json(rollout)},
          {"caller", caller.empty() ? nlohmann::json(nullptr) : nlohmann::json(caller)}};
}

void AppendAudit(Journal& journal, const std::vector<AuditRow>& rows) {
  for (const AuditRow& row : rows) {
    Journal::Statement add(journal,
                           "INSERT INTO audit(time, register, plu, field, old, new, job, rollout, caller)"
                           " VALUES (?,?,?,?,?,?,?,?,?)");
    add.Bind(1, Millis(row.time)).Bind(2, row.register_id).Bind(3, static_cast<std::int64_t>(row.plu));
    add.Bind(4, row.field);
    if (row.old_value) {
      add.Bind(5, *row.old_value);
    } else {
      add.BindNull(5);
    }
    if (row.new_value) {
      add.Bind(6, *row.new_value);
    } else {
      add.BindNull(6);
    }
    add.Bind(7, row.job).Bind(8, row.rollout).Bind(9, row.caller).Step();
  }
}

size_t PruneAudit(Journal& journal, size_t kept) {
  // Rows go in by seq and leave oldest first: the newest `kept` are those
  // within `kept` of the last.
  Journal::Statement forget(journal, "DELETE FROM audit WHERE seq <= (SELECT max(seq) FROM audit) - ? RETURNING 1");
  forget.Bind(1, static_cast<std::int64_t>(kept));
  size_t gone = 0;
  while (forget.Step()) ++gone;
  return gone;
}

std::vector<AuditRow> FindAudit(Journal& journal, const AuditQuery& query) {
  std::vector<AuditRow> rows;
  journal.Read([&] {
    Journal::Statement find(journal,
                            "SELECT time, register, plu, field, old, new, job, rollout, caller FROM audit"
                            " WHERE (?1 = '' OR register = ?1) AND (?2 IS NULL OR plu = ?2) AND time >= ?3"
                            " ORDER BY seq LIMIT ?4");
    find.Bind(1, query.register_id);
    if (query.plu) {
      find.Bind(2, static_cast<std::int64_t>(*query.plu));
    } else {
      find.BindNull(2);
    }
    find.Bind(3, Millis(query.since)).Bind(4, static_cast<std::int64_t>(query.limit));
    while (find.Step()) {
      AuditRow row;
      row.time = Job::Time{std::chrono::milliseconds(find.Int(0))};
      row.register_id = find.Text(1);
      row.plu = find.Int(2);
      row.field = find.Text(3);
      if (!find.IsNull(4)) row.old_value = find.Text(4);
      if (!find.IsNull(5)) row.new_value = find.Text(5);
      row.job = find.Text(6);
      row.rollout = find.Text(7);
      row.caller = find.Text(8);
      rows.push_back(std::move(row));
    }
  });
  return rows;
}

}  // namespace varkel::hub
