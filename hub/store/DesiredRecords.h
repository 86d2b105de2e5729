// The desired states the hub converges on, as the journal keeps them: per
// register and kind (goods, barcodes), the body a sync takes, its version,
// the drift policy, and where convergence stands (its state, why, since
// when, the attempts of this version, when the next is due, when the
// register was last found holding it, what still differs, the job of the
// running or last attempt or drift scan). One row a register and kind,
// replaced whole on each change: a reconciler writes the row before it acts
// on it, so that a later life finds every attempt it made. Not the last
// desired list an apply wrote (SyncRecords' DesiredState), which a drift
// check compares with: this is the one to converge on, whoever applies.
// Rows are written within Journal::Write and read within Journal::Read.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "model/Job.h"
#include "store/Journal.h"

namespace varkel::hub {

// The journal's table for it (an upgrade step).
const char* DesiredRecordsSchema();

enum class DesiredStateName { kConverged, kPending, kApplying, kFailed, kDrifted };
const char* NameOf(DesiredStateName state);
std::optional<DesiredStateName> DesiredStateNamed(const std::string& name);

// What the job named in a record is for.
enum class DesiredJobRole { kNone, kApply, kScan };

struct PendingCounts {
  long long add = 0;
  long long change = 0;
  long long del = 0;
  bool operator==(const PendingCounts&) const = default;
};

struct DesiredRecord {
  std::string register_id;
  std::string kind;  // "goods" or "barcodes"
  long long version = 0;
  // {"goods" | "barcodes": [...], "delete_missing": bool}: the sync's input.
  nlohmann::json body;
  bool enforce = false;  // drift policy: "enforce", else "report"
  DesiredStateName state = DesiredStateName::kPending;
  std::string reason;  // empty: none
  Job::Time since{};
  int attempts = 0;
  std::optional<Job::Time> next_attempt;
  std::optional<Job::Time> last_verified;
  // Nothing when the hub cannot tell: it holds no known state of the
  // register and no attempt of this version has read it.
  std::optional<PendingCounts> pending = PendingCounts{};
  std::string job;  // empty: none
  DesiredJobRole role = DesiredJobRole::kNone;
  // When the job was about to be submitted: a later life that finds the
  // role without the job looks for a job of the register made since.
  Job::Time marked{};
  nlohmann::json failure;     // null unless failed
  nlohmann::json difference;  // null unless drifted
  std::string set_by;
  Job::Time set_at{};
  Job::Time scanned{};  // the last drift scan's submit, for the schedule

  // The resource routes answer with.
  nlohmann::json ToJson() const;
  // Whether the two hold the same desired state (items, delete_missing and
  // policy), whatever else differs.
  bool SameWanted(const DesiredRecord& other) const { return body == other.body && enforce == other.enforce; }
};

// Within Journal::Write: the record, added or replaced whole.
void SaveDesired(Journal& journal, const DesiredRecord& record);
// Within Journal::Write: forgets it; false when there was none.
bool ForgetDesired(Journal& journal, const std::string& register_id, const std::string& kind);
// Within Journal::Read or Write.
std::optional<DesiredRecord> FindDesired(Journal& journal, const std::string& register_id, const std::string& kind);
// Every record, by register and kind.
std::vector<DesiredRecord> AllDesired(Journal& journal);

}  // namespace varkel::hub
