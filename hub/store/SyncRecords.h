// What a sync keeps in the journal beside the jobs: the snapshots of a
// register's goods or barcodes as read before a write (with what the
// read-out cannot give: the barcodes of the items the write deleted, the
// quantity kinds the hub knew), the true record of the values written that
// no read-out gives back (the quantity kind), and the last desired state
// applied to each register (what a drift check compares with). Each
// call takes the journal's lock itself (never call one inside
// Journal::Write or Journal::Read), but RecordApplied's rows go in with the
// audit rows in one transaction: all of them, or none.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/AuditTrail.h"
#include "model/Job.h"
#include "store/Journal.h"

namespace varkel::hub {

struct Snapshot {
  std::string id;
  std::string register_id;
  std::string kind;  // "goods" (a price list's file) or "barcodes" (a barcode read-out's file)
  std::string job;
  Job::Time taken{};
  std::string content;  // the read-out's exchange file, byte for byte
  // What the read-out could not hold, as JSON text ("" when nothing):
  // {"barcodes": [{"plu", "barcodes"}] of the items the write deleted,
  //  "whole_quantities": [{"plu", "whole_quantities"}] the hub knew}.
  std::string kept;
};

// Keeps the read-out that `job` took before writing; its id. With
// `result` (the job's result so far), the job's record holds that result
// naming the snapshot from the same commit on, so that a job the hub never
// ends (stopped or killed in its write, then `interrupted`) still names it.
std::string TakeSnapshot(Journal& journal, const std::string& register_id, const std::string& kind,
                         const std::string& job, const std::string& content, Job::Time taken,
                         const std::string& kept = "", const nlohmann::json& result = nullptr);
// The register's snapshots, newest first.
std::vector<Snapshot> Snapshots(Journal& journal, const std::string& register_id);
std::optional<Snapshot> FindSnapshot(Journal& journal, const std::string& register_id, const std::string& id);
// A snapshot lives as long as the job that took it (its bytes count as the
// job's, for kept_bytes), and longer while a kept rollout names it (so that
// the rollout's registers can be restored): within Journal::Prune's `with`
// or Journal::Write, forgets those of the `jobs` forgotten that no rollout
// names; how many.
size_t ForgetSnapshots(Journal& journal, const std::vector<std::string>& jobs);

// The quantity kind the hub itself last wrote, by PLU, whichever route
// wrote it (a sync, a restore, a plain goods upload). A PLU is listed only
// while the record is true as far as the hub can know: a write that may
// have changed the item without ending well (failed, cut short, a hub that
// died in it) leaves it unlisted. A listed item also holds what every goods
// write sets in the fields no line carries (minimum quantity "0", ...).
std::map<long long, bool> AppliedWholeQuantities(Journal& journal, const std::string& register_id);
// The quantity kind an applied row's value holds, none when it holds none.
std::optional<bool> WholeQuantitiesIn(const std::string& value);

// Before a goods write: the record of these PLUs is no longer known to be
// true until the write has ended well. `all`: of every item of the register
// (a write whose lines the hub cannot tell apart). `also` runs in the same
// transaction (PendingAudit.h's HoldPending).
void ForgetWritten(Journal& journal, const std::string& register_id, const std::vector<long long>& plus,
                   bool all = false, const std::function<void()>& also = {});

// A write that ended well: the quantity kinds it wrote (by PLU), the PLUs it
// deleted (their values are gone with them), the desired state it applied
// (null: none, a write that was no sync) and its audit rows, in one
// transaction, which holds the job's pending rows of that kind no more
// (PendingAudit.h).
struct AppliedChange {
  std::string register_id;
  std::string kind;  // "goods" or "barcodes"
  std::string job;
  Job::Time when{};
  nlohmann::json desired;  // {"goods" | "barcodes": [...], "delete_missing": ...}
  // Or, when not empty, that state's JSON text already made (DesiredText):
  // no copy of 10,000 items to dump.
  std::string desired_text;
  std::map<long long, bool> whole_quantities;
  std::vector<long long> deleted;
  std::vector<AuditRow> audit;
};
void RecordApplied(Journal& journal, const AppliedChange& change);
// The text of {kind: items, "delete_missing": delete_missing} as its dump()
// gives it.
std::string DesiredText(const std::string& kind, const nlohmann::json& items, bool delete_missing);
// The same of the items' text already made (their dump()).
std::string DesiredTextOfItems(const std::string& kind, const std::string& items_text, bool delete_missing);

// The last desired state applied to the register, as RecordApplied kept it.
std::optional<nlohmann::json> DesiredState(Journal& journal, const std::string& register_id, const std::string& kind);

}  // namespace varkel::hub
