// Who changed what on a register through the hub: a row for each field of
// each item a sync wrote (or deleted), with the old and the new value, the
// job, the rollout and the caller's name. Kept in the journal; rows are
// never changed, and outlive the jobs that made them: the newest
// `kept_audit_rows` are kept (PruneAudit), the oldest forgotten first.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "model/Job.h"
#include "store/Journal.h"

namespace varkel::hub {

struct AuditRow {
  Job::Time time{};
  std::string register_id;
  long long plu = 0;
  std::string field;  // a goods upload's field name, "barcode", or "item" for an item added or deleted whole
  std::optional<std::string> old_value;  // none: there was none (an added item)
  std::optional<std::string> new_value;  // none: there is none now (a deleted item)
  std::string job;
  std::string rollout;
  std::string caller;

  nlohmann::json ToJson() const;
};

struct AuditQuery {
  std::string register_id;  // empty: every register
  std::optional<long long> plu;
  Job::Time since{};  // rows at or after it
  size_t limit = 1000;
};

// Adds the rows; to be called within Journal::Write, so that they go in with
// the record of the change they describe, or not at all.
void AppendAudit(Journal& journal, const std::vector<AuditRow>& rows);

// Within Journal::Write: forgets the oldest rows past the newest `kept`; how
// many. Its cost is the rows it forgets, not the rows kept.
size_t PruneAudit(Journal& journal, size_t kept);

// The rows the query asks for, oldest first.
std::vector<AuditRow> FindAudit(Journal& journal, const AuditQuery& query);

}  // namespace varkel::hub
