// The sync procedures: each runs within its job's turn of the register, so
// nothing else reaches the register between its read, its write and its
// second read. The job's input is the desired state (SyncInput.h), with
// "restored_from" when it is a snapshot's.
//
// A preview reads (or takes the known state, SyncBasis.h) and tells the
// difference; a drift check does the same against the last desired state
// applied. An apply reads (and, when it deletes goods, reads their barcodes,
// which the register deletes with them), keeps what it read as a snapshot,
// writes only what differs in one upload, records the audit rows, the values
// written and the desired state once the upload ended without failure, and
// reads again: it succeeds only when the register then holds what it wrote,
// else fails as `verify_mismatch` naming what differs. A goods restore then
// puts back the barcodes its snapshot kept, and says what no snapshot holds.
// A failing run fails the job with that run's failure and errors; the result
// still names the snapshot.
#pragma once

#include "model/Job.h"
#include "sync/SyncBasis.h"

namespace varkel::hub {

enum class SyncMode { kPreview, kApply, kDrift };

// A preview or an apply of the job's desired state, or a drift check, with
// what the register holds taken from `basis` (SyncBasis.h). The preview's
// and the apply's procedures choose their basis (KnownApply.h); `input`, when
// given, is the job's input already parsed (else SyncOn parses it).
ProcedureOutcome SyncOn(JobContext& context, SyncKind kind, SyncMode mode, SyncBasis& basis,
                        const nlohmann::json* input = nullptr);

// A drift check reads the whole register.
ProcedureOutcome GoodsDrift(JobContext& context);
ProcedureOutcome BarcodesDrift(JobContext& context);

}  // namespace varkel::hub
