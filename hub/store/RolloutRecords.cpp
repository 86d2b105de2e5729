#include "store/RolloutRecords.h"

#include <cstdio>

#include "store/JournalStatement.h"
#include "store/StoredTime.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

template <typename State, size_t N>
State Named(const std::string& name, const State (&states)[N], const char* (*name_of)(State), State otherwise) {
  for (const State state : states) {
    if (name == name_of(state)) return state;
  }
  return otherwise;
}

RolloutState RolloutStateNamed(const std::string& name) {
  constexpr RolloutState states[] = {RolloutState::kRunning, RolloutState::kSucceeded, RolloutState::kFailed,
                                     RolloutState::kStopped};
  return Named(name, states, &RolloutStateName, RolloutState::kFailed);
}

PartState PartStateNamed(const std::string& name) {
  constexpr PartState states[] = {PartState::kWaiting, PartState::kQueued,  PartState::kRunning, PartState::kSucceeded,
                                  PartState::kFailed,  PartState::kSkipped, PartState::kPending};
  return Named(name, states, &PartStateName, PartState::kFailed);
}

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

constexpr const char* kRolloutColumns =
    "id, created, caller, kind, canary, stop_on_failure, desired, state, sets_desired";

Rollout FromRow(Journal& journal, Journal::Statement& row) {
  Rollout rollout;
  rollout.id = row.Text(0);
  rollout.created = Job::Time{std::chrono::milliseconds(row.Int(1))};
  rollout.caller = row.Text(2);
  rollout.kind = row.Text(3);
  rollout.canary = row.Text(4);
  rollout.stop_on_failure = row.Int(5) != 0;
  rollout.desired = json::parse(row.Text(6), nullptr, false);
  rollout.state = RolloutStateNamed(row.Text(7));
  rollout.sets_desired = row.Int(8) != 0;
  Journal::Statement parts(journal,
                           "SELECT register, position, job, state, difference_size, outcome, snapshot, version"
                           " FROM rollout_registers WHERE rollout = ? ORDER BY position");
  parts.Bind(1, rollout.id);
  while (parts.Step()) {
    RolloutPart part;
    part.register_id = parts.Text(0);
    part.position = static_cast<int>(parts.Int(1));
    part.job = parts.Text(2);
    part.state = PartStateNamed(parts.Text(3));
    if (!parts.IsNull(4)) part.difference_size = parts.Int(4);
    part.outcome = parts.Text(5);
    part.snapshot = parts.Text(6);
    if (!parts.IsNull(7)) part.version = parts.Int(7);
    rollout.parts.push_back(std::move(part));
  }
  return rollout;
}

}  // namespace

const char* RolloutStateName(RolloutState state) {
  switch (state) {
    case RolloutState::kRunning: return "running";
    case RolloutState::kSucceeded: return "succeeded";
    case RolloutState::kFailed: return "failed";
    case RolloutState::kStopped: return "stopped";
  }
  return "failed";
}

const char* PartStateName(PartState state) {
  switch (state) {
    case PartState::kWaiting: return "waiting";
    case PartState::kQueued: return "queued";
    case PartState::kRunning: return "running";
    case PartState::kSucceeded: return "succeeded";
    case PartState::kFailed: return "failed";
    case PartState::kSkipped: return "skipped";
    case PartState::kPending: return "pending";
  }
  return "failed";
}

json Rollout::ToJson() const {
  json registers = json::array();
  for (const RolloutPart& part : parts) {
    json shown = {{"register", part.register_id},
                  {"state", PartStateName(part.state)},
                  {"job", TextOrNull(part.job)},
                  {"difference_size", part.difference_size ? json(*part.difference_size) : json(nullptr)},
                  {"outcome", TextOrNull(part.outcome)},
                  {"snapshot", TextOrNull(part.snapshot)}};
    if (sets_desired) shown["desired_version"] = part.version ? json(*part.version) : json(nullptr);
    registers.push_back(std::move(shown));
  }
  json shown = {{"id", id},
                {"created", IsoTime(created)},
                {"caller", TextOrNull(caller)},
                {"state", RolloutStateName(state)},
                {"canary", TextOrNull(canary)},
                {"stop_on_failure", stop_on_failure},
                {"registers", registers}};
  if (sets_desired) shown["desired"] = true;
  return shown;
}

void AddRollout(Journal& journal, Rollout& rollout) {
  Journal::Statement add(journal,
                         "INSERT INTO rollouts(created, caller, kind, canary, stop_on_failure, desired, state, bytes,"
                         " sets_desired) VALUES (?,?,?,?,?,?,?,?,?)");
  const std::string desired = rollout.desired.dump();
  add.Bind(1, Millis(rollout.created)).Bind(2, rollout.caller).Bind(3, rollout.kind).Bind(4, rollout.canary);
  add.Bind(5, std::int64_t{rollout.stop_on_failure}).Bind(6, desired);
  add.Bind(7, std::string(RolloutStateName(rollout.state))).Bind(8, static_cast<std::int64_t>(desired.size()));
  add.Bind(9, std::int64_t{rollout.sets_desired}).Step();
  // Named as the jobs are: the journal's own prefix, so that ids do not
  // repeat across journals either.
  Journal::Statement made(journal,
                          "SELECT seq, (SELECT value FROM meta WHERE name = 'id_prefix') FROM rollouts"
                          " WHERE seq = last_insert_rowid()");
  made.Step();
  char id[48];
  std::snprintf(id, sizeof id, "%s-r%06lld", made.Text(1).c_str(), static_cast<long long>(made.Int(0)));
  Journal::Statement name(journal, "UPDATE rollouts SET id = ? WHERE seq = ?");
  name.Bind(1, std::string(id)).Bind(2, made.Int(0)).Step();
  rollout.id = id;
  for (const RolloutPart& part : rollout.parts) {
    Journal::Statement put(journal,
                           "INSERT INTO rollout_registers(rollout, register, position, state) VALUES (?,?,?,?)");
    put.Bind(1, rollout.id).Bind(2, part.register_id).Bind(3, std::int64_t{part.position});
    put.Bind(4, std::string(PartStateName(part.state))).Step();
  }
}

void KeyRollout(Journal& journal, const std::string& rollout, const StoredKey& key) {
  Journal::Statement keep(journal, "UPDATE rollouts SET idem_key = ?, idem_request = ? WHERE id = ?");
  keep.Bind(1, key.key).Bind(2, key.request).Bind(3, rollout).Step();
}

std::optional<std::pair<std::string, std::string>> FindRolloutKey(Journal& journal, const std::string& key) {
  Journal::Statement find(journal, "SELECT id, idem_request FROM rollouts WHERE idem_key = ?");
  if (!find.Bind(1, key).Step()) return std::nullopt;
  return std::make_pair(find.Text(0), find.Text(1));
}

void SavePart(Journal& journal, const std::string& rollout, const RolloutPart& part) {
  Journal::Statement save(journal,
                          "UPDATE rollout_registers SET job = ?, state = ?, difference_size = ?, outcome = ?,"
                          " snapshot = ?, version = ? WHERE rollout = ? AND register = ?");
  save.Bind(1, part.job).Bind(2, std::string(PartStateName(part.state)));
  if (part.difference_size) {
    save.Bind(3, static_cast<std::int64_t>(*part.difference_size));
  } else {
    save.BindNull(3);
  }
  save.Bind(4, part.outcome).Bind(5, part.snapshot);
  if (part.version) {
    save.Bind(6, static_cast<std::int64_t>(*part.version));
  } else {
    save.BindNull(6);
  }
  save.Bind(7, rollout).Bind(8, part.register_id).Step();
}

void SaveRolloutState(Journal& journal, const std::string& rollout, RolloutState state) {
  Journal::Statement save(journal, "UPDATE rollouts SET state = ? WHERE id = ?");
  save.Bind(1, std::string(RolloutStateName(state))).Bind(2, rollout).Step();
}

std::optional<Rollout> FindRollout(Journal& journal, const std::string& id) {
  Journal::Statement find(journal, (std::string("SELECT ") + kRolloutColumns + " FROM rollouts WHERE id = ?").c_str());
  if (!find.Bind(1, id).Step()) return std::nullopt;
  return FromRow(journal, find);
}

std::vector<Rollout> RecentRollouts(Journal& journal, size_t limit) {
  Journal::Statement list(
      journal, (std::string("SELECT ") + kRolloutColumns + " FROM rollouts ORDER BY seq DESC LIMIT ?").c_str());
  list.Bind(1, static_cast<std::int64_t>(limit));
  std::vector<Rollout> rollouts;
  while (list.Step()) rollouts.push_back(FromRow(journal, list));
  return rollouts;
}

std::vector<std::string> PruneRollouts(Journal& journal, size_t kept, int keep_days, std::uint64_t kept_bytes,
                                       Job::Time now) {
  const std::int64_t oldest = Millis(now - std::chrono::days(keep_days));
  std::vector<std::string> gone;
  {
    Journal::Statement list(journal,
                            "SELECT id, created, bytes FROM rollouts WHERE state != 'running' ORDER BY seq DESC");
    std::uint64_t total = 0;
    bool full = false;
    for (size_t i = 0; list.Step(); ++i) {
      total += static_cast<std::uint64_t>(list.Int(2));
      full = full || (i > 0 && total > kept_bytes);
      if (i > 0 && (full || i >= kept || list.Int(1) < oldest)) gone.push_back(list.Text(0));
    }
  }
  for (const std::string& id : gone) {
    Journal::Statement forget(journal, "DELETE FROM rollouts WHERE id = ?");
    forget.Bind(1, id).Step();
    std::vector<std::string> snapshots;
    Journal::Statement parts(journal, "DELETE FROM rollout_registers WHERE rollout = ? RETURNING snapshot");
    parts.Bind(1, id);
    while (parts.Step()) {
      if (!parts.Text(0).empty()) snapshots.push_back(parts.Text(0));
    }
    for (const std::string& snapshot : snapshots) {
      Journal::Statement drop(journal,
                              "DELETE FROM snapshots WHERE id = ?1"
                              " AND NOT EXISTS (SELECT 1 FROM jobs WHERE jobs.id = snapshots.job)"
                              " AND NOT EXISTS (SELECT 1 FROM rollout_registers WHERE snapshot = ?1)");
      drop.Bind(1, snapshot).Step();
    }
  }
  return gone;
}

std::vector<std::string> RunningRollouts(Journal& journal) {
  Journal::Statement list(journal, "SELECT id FROM rollouts WHERE state = 'running' ORDER BY seq");
  std::vector<std::string> ids;
  while (list.Step()) ids.push_back(list.Text(0));
  return ids;
}

}  // namespace varkel::hub
