// The audit rows of a sync's write whose end the hub has not yet seen. They
// go into the journal in the same commit as the write's start and leave it
// in the commit that records them (RecordApplied), so that a write cut
// short (the hub killed in it, a run failing midway, the record of its end
// refused) leaves them behind for the register's next apply of that kind,
// which alone reads what the write left (PendingSettle.h). At most one
// write's rows are held for each register and kind: a write replaces the
// rows of the one before it, which its own apply has settled first.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "store/AuditTrail.h"
#include "store/Journal.h"

namespace varkel::hub {

struct PendingWrite {
  std::string register_id;
  std::string kind;  // "goods" or "barcodes"
  std::string job;
  std::string rollout;
  std::string caller;
  // Goods: what a read-out gives back of each item written (the verify's
  // expected items) and the PLUs deleted.
  nlohmann::json expected = nlohmann::json::array();
  std::vector<long long> deleted;
  std::vector<AuditRow> rows;  // as the write would record them, without their time
};

// Within Journal::Write: the rows of the write about to begin.
void HoldPending(Journal& journal, const PendingWrite& write);
// Within Journal::Write: the rows of `job`'s write of `kind`, recorded or
// known never to be, are held no more.
void DropPending(Journal& journal, const std::string& register_id, const std::string& kind, const std::string& job);
// The write of `kind` whose rows the register's record still holds.
// Takes the journal's lock.
std::optional<PendingWrite> FindPending(Journal& journal, const std::string& register_id, const std::string& kind);

// Whether a job of the register that may have written its goods or
// barcodes ran after `job` (none known: true), `current` aside: a plain
// write that started, or a sync apply that took its snapshot (one that did
// not never reached its write). Takes the journal's lock.
bool WrittenSince(Journal& journal, const std::string& register_id, const std::string& job, const std::string& current);

// In one transaction: the rows go into the audit trail and `write` is held
// no more, unless it is no longer held (then nothing is recorded).
void SettlePendingRows(Journal& journal, const PendingWrite& write, const std::vector<AuditRow>& rows);

}  // namespace varkel::hub
