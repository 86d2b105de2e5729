// The sync procedures: each runs within its job's turn of the register, so
// nothing else reaches the register between its read, its write and its
// second read. The job's input is the desired state (SyncInput.h), with
// "restored_from" when it is a snapshot's.
//
// A preview reads and tells the difference; a drift check does the same
// against the last desired state applied. An apply reads (and, when it
// deletes goods, reads their barcodes, which the register deletes with
// them), keeps what it read as a snapshot, writes only what differs in one
// upload, records the audit rows, the values written and the desired state
// once the upload ended without failure, and reads again: it succeeds only
// when the register then holds what it wrote, else fails as
// `verify_mismatch` naming what differs. A goods restore then puts back the
// barcodes its snapshot kept, and says what no snapshot holds. A failing
// run fails the job with that run's failure and errors; the result still
// names the snapshot.
#pragma once

#include "model/Job.h"

namespace varkel::hub {

ProcedureOutcome GoodsSyncPreview(JobContext& context);
ProcedureOutcome GoodsSyncApply(JobContext& context);
ProcedureOutcome GoodsDrift(JobContext& context);
ProcedureOutcome BarcodesSyncPreview(JobContext& context);
ProcedureOutcome BarcodesSyncApply(JobContext& context);
ProcedureOutcome BarcodesDrift(JobContext& context);

}  // namespace varkel::hub
