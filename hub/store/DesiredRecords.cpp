#include "store/DesiredRecords.h"

#include "store/JournalStatement.h"
#include "store/StoredTime.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }
json TimeOrNull(const std::optional<Job::Time>& t) { return t ? json(IsoTime(*t)) : json(nullptr); }

void BindTime(Journal::Statement& s, int i, const std::optional<Job::Time>& t) {
  if (t) {
    s.Bind(i, Millis(*t));
  } else {
    s.BindNull(i);
  }
}
std::optional<Job::Time> TimeAt(Journal::Statement& s, int i) {
  if (s.IsNull(i)) return std::nullopt;
  return FromMillis(s.Int(i));
}
std::string Dump(const json& value) { return value.is_null() ? "" : value.dump(); }
json Parsed(const std::string& text) { return text.empty() ? json(nullptr) : json::parse(text, nullptr, false); }

constexpr const char* kColumns =
    "register, kind, version, body, enforce, state, reason, since, attempts, next_attempt, last_verified,"
    " pending_add, pending_change, pending_delete, job, role, marked, failure, difference, set_by, set_at, scanned";

DesiredRecord FromRow(Journal::Statement& row) {
  DesiredRecord r;
  r.register_id = row.Text(0);
  r.kind = row.Text(1);
  r.version = row.Int(2);
  r.body = json::parse(row.Text(3), nullptr, false);
  r.enforce = row.Int(4) != 0;
  r.state = DesiredStateNamed(row.Text(5)).value_or(DesiredStateName::kPending);
  r.reason = row.Text(6);
  r.since = FromMillis(row.Int(7));
  r.attempts = static_cast<int>(row.Int(8));
  r.next_attempt = TimeAt(row, 9);
  r.last_verified = TimeAt(row, 10);
  r.pending = row.IsNull(11) ? std::nullopt : std::optional<PendingCounts>({row.Int(11), row.Int(12), row.Int(13)});
  r.job = row.Text(14);
  const std::string role = row.Text(15);
  r.role = role == "apply" ? DesiredJobRole::kApply : role == "scan" ? DesiredJobRole::kScan : DesiredJobRole::kNone;
  r.marked = FromMillis(row.Int(16));
  r.failure = Parsed(row.Text(17));
  r.difference = Parsed(row.Text(18));
  r.set_by = row.Text(19);
  r.set_at = FromMillis(row.Int(20));
  r.scanned = FromMillis(row.Int(21));
  return r;
}

const char* RoleName(DesiredJobRole role) {
  switch (role) {
    case DesiredJobRole::kApply: return "apply";
    case DesiredJobRole::kScan: return "scan";
    case DesiredJobRole::kNone: break;
  }
  return "";
}

}  // namespace

const char* DesiredRecordsSchema() {
  return "CREATE TABLE desired_states(register TEXT NOT NULL, kind TEXT NOT NULL, version INTEGER NOT NULL,"
         " body TEXT NOT NULL, enforce INTEGER NOT NULL, state TEXT NOT NULL, reason TEXT NOT NULL,"
         " since INTEGER NOT NULL, attempts INTEGER NOT NULL, next_attempt INTEGER, last_verified INTEGER,"
         " pending_add INTEGER, pending_change INTEGER, pending_delete INTEGER,"
         " job TEXT NOT NULL, role TEXT NOT NULL, marked INTEGER NOT NULL, failure TEXT NOT NULL,"
         " difference TEXT NOT NULL, set_by TEXT NOT NULL, set_at INTEGER NOT NULL, scanned INTEGER NOT NULL,"
         " PRIMARY KEY(register, kind));";
}

const char* NameOf(DesiredStateName state) {
  switch (state) {
    case DesiredStateName::kConverged: return "converged";
    case DesiredStateName::kPending: return "pending";
    case DesiredStateName::kApplying: return "applying";
    case DesiredStateName::kFailed: return "failed";
    case DesiredStateName::kDrifted: return "drifted";
  }
  return "pending";
}

std::optional<DesiredStateName> DesiredStateNamed(const std::string& name) {
  for (const auto state : {DesiredStateName::kConverged, DesiredStateName::kPending, DesiredStateName::kApplying,
                           DesiredStateName::kFailed, DesiredStateName::kDrifted}) {
    if (name == NameOf(state)) return state;
  }
  return std::nullopt;
}

json DesiredRecord::ToJson() const {
  json j = {{"register", register_id},
            {"kind", kind},
            {"version", version},
            {"state", NameOf(state)},
            {"reason", TextOrNull(reason)},
            {"since", IsoTime(since)},
            {"attempts", attempts},
            {"next_attempt", TimeOrNull(next_attempt)},
            {"last_verified", TimeOrNull(last_verified)},
            {"pending", pending ? json{{"add", pending->add}, {"change", pending->change}, {"delete", pending->del}}
                                : json(nullptr)},
            {"job", TextOrNull(job)},
            {"drift", enforce ? "enforce" : "report"}};
  if (state == DesiredStateName::kFailed && !failure.is_null()) j["failure"] = failure;
  if (state == DesiredStateName::kDrifted && !difference.is_null()) j["difference"] = difference;
  j["set_by"] = TextOrNull(set_by);
  j["set_at"] = IsoTime(set_at);
  return j;
}

void SaveDesired(Journal& journal, const DesiredRecord& r) {
  Journal::Statement save(journal,
                          "INSERT OR REPLACE INTO desired_states(register, kind, version, body, enforce, state,"
                          " reason, since, attempts, next_attempt, last_verified, pending_add, pending_change,"
                          " pending_delete, job, role, marked, failure, difference, set_by, set_at, scanned)"
                          " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  save.Bind(1, r.register_id).Bind(2, r.kind).Bind(3, static_cast<std::int64_t>(r.version)).Bind(4, r.body.dump());
  save.Bind(5, std::int64_t{r.enforce}).Bind(6, std::string(NameOf(r.state))).Bind(7, r.reason);
  save.Bind(8, Millis(r.since)).Bind(9, std::int64_t{r.attempts});
  BindTime(save, 10, r.next_attempt);
  BindTime(save, 11, r.last_verified);
  if (r.pending) {
    save.Bind(12, static_cast<std::int64_t>(r.pending->add)).Bind(13, static_cast<std::int64_t>(r.pending->change));
    save.Bind(14, static_cast<std::int64_t>(r.pending->del));
  } else {
    save.BindNull(12).BindNull(13).BindNull(14);
  }
  save.Bind(15, r.job).Bind(16, std::string(RoleName(r.role)));
  save.Bind(17, Millis(r.marked)).Bind(18, Dump(r.failure)).Bind(19, Dump(r.difference)).Bind(20, r.set_by);
  save.Bind(21, Millis(r.set_at)).Bind(22, Millis(r.scanned)).Step();
}

bool ForgetDesired(Journal& journal, const std::string& register_id, const std::string& kind) {
  Journal::Statement forget(journal, "DELETE FROM desired_states WHERE register = ? AND kind = ? RETURNING version");
  forget.Bind(1, register_id).Bind(2, kind);
  bool found = false;
  while (forget.Step()) found = true;
  return found;
}

std::optional<DesiredRecord> FindDesired(Journal& journal, const std::string& register_id, const std::string& kind) {
  Journal::Statement find(
      journal, (std::string("SELECT ") + kColumns + " FROM desired_states WHERE register = ? AND kind = ?").c_str());
  if (!find.Bind(1, register_id).Bind(2, kind).Step()) return std::nullopt;
  return FromRow(find);
}

std::vector<DesiredRecord> AllDesired(Journal& journal) {
  Journal::Statement list(journal,
                          (std::string("SELECT ") + kColumns + " FROM desired_states ORDER BY register, kind").c_str());
  std::vector<DesiredRecord> all;
  while (list.Step()) all.push_back(FromRow(list));
  return all;
}

}  // namespace varkel::hub
