// A rollout as the journal keeps it: one desired goods list for several
// registers, the canary first, and each register's part of it (its state,
// its sync job, how much differed, how it ended, the snapshot its sync
// took). Rows are written within Journal::Write and read within
// Journal::Read; they outlive the jobs they name, so that a rollout still
// shows what became of each register once its jobs are forgotten, and keep
// the snapshots they name until the rollout itself is forgotten.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Job.h"
#include "store/Journal.h"

namespace varkel::hub {

enum class RolloutState { kRunning, kSucceeded, kFailed, kStopped };

// A register's part: waiting (not yet submitted), queued and running (its
// job), then succeeded (applied and verified), failed, or skipped (never
// submitted: the rollout stopped first). In a rollout that sets desired
// states, a part whose state is set but not yet converged is pending
// instead of queued or running: its register may be off for as long as it
// likes, and gets the list when it comes back.
enum class PartState { kWaiting, kQueued, kRunning, kSucceeded, kFailed, kSkipped, kPending };

struct RolloutPart {
  // A part not yet begun.
  static RolloutPart Waiting(std::string register_id, int position) {
    RolloutPart part;
    part.register_id = std::move(register_id);
    part.position = position;
    return part;
  }

  std::string register_id;
  int position = 0;  // the canary is 0
  std::string job;   // empty until submitted
  PartState state = PartState::kWaiting;
  std::optional<long long> difference_size;  // lines added, changed and deleted
  std::string outcome;                       // "verified" or the job's kind of failure; empty until it ends
  std::string snapshot;                      // the state its sync read before writing
  // In a rollout that sets desired states: the version it set, once set.
  std::optional<long long> version;

  bool Ended() const {
    return state == PartState::kSucceeded || state == PartState::kFailed || state == PartState::kSkipped;
  }
};

struct Rollout {
  std::string id;
  Job::Time created{};
  std::string caller;
  std::string kind = "goods";
  std::string canary;  // empty: none
  bool stop_on_failure = true;
  nlohmann::json desired;  // {"goods": [...], "delete_missing": bool}
  // Whether it sets each register's desired state rather than applying it
  // once (shown in its resource only when it does).
  bool sets_desired = false;
  RolloutState state = RolloutState::kRunning;
  std::vector<RolloutPart> parts;  // by position

  nlohmann::json ToJson() const;
};

const char* RolloutStateName(RolloutState state);
const char* PartStateName(PartState state);

// Within Journal::Write: records a new rollout and its parts, giving it its id.
void AddRollout(Journal& journal, Rollout& rollout);
// Within Journal::Write, with AddRollout: the rollout holds the idempotency
// key (and the request it came with) for as long as the rollout is kept.
void KeyRollout(Journal& journal, const std::string& rollout, const StoredKey& key);
// Within Journal::Read or Write: the rollout that holds `key` and the request
// stored with the key.
std::optional<std::pair<std::string, std::string>> FindRolloutKey(Journal& journal, const std::string& key);
// Within Journal::Write: a part's or the whole's new state.
void SavePart(Journal& journal, const std::string& rollout, const RolloutPart& part);
void SaveRolloutState(Journal& journal, const std::string& rollout, RolloutState state);

// Within Journal::Write: forgets the ended rollouts past `kept` newer ended
// ones, made more than `keep_days` before `now`, or beyond `kept_bytes` of
// desired lists counted from the newest ended one (which is always kept),
// with their parts and the snapshots only they named whose jobs are gone.
// Running rollouts are never forgotten. The ids forgotten.
std::vector<std::string> PruneRollouts(Journal& journal, size_t kept, int keep_days, std::uint64_t kept_bytes,
                                       Job::Time now);

// Within Journal::Read.
std::optional<Rollout> FindRollout(Journal& journal, const std::string& id);
std::vector<Rollout> RecentRollouts(Journal& journal, size_t limit);  // newest first
std::vector<std::string> RunningRollouts(Journal& journal);           // oldest first

}  // namespace varkel::hub
