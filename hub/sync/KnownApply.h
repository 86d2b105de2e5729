// The sync procedures of a preview and an apply, on the basis their job's
// input names ("basis": "known" or "register"; left out: the known state
// when the hub holds one of that register, else the register).
//
// On the known basis (KnownBasis) the known state plays the part of the
// read-out: a preview reads nothing. An apply reads by number only the
// items the difference from the known state would write; what it reads is
// what the register held (the snapshot keeps it), and an item read other
// than known is drift, told in the result, its difference taken from what
// was read. It uploads only the lines that still differ, then reads back
// by number only the items it wrote (deleted ones included, which must be
// absent): it succeeds only when each was read back as desired. On the
// register basis a whole read-out comes before and after (Sync.h).
//
// A job that asks for the known basis fails as `bad_request` when the hub
// holds no usable known state of the register by its turn.
#pragma once

#include <memory>

#include "model/Job.h"
#include "store/KnownState.h"
#include "sync/SyncBasis.h"

namespace varkel::hub {

ProcedureOutcome GoodsSyncPreview(JobContext& context);
ProcedureOutcome GoodsSyncApply(JobContext& context);
ProcedureOutcome BarcodesSyncPreview(JobContext& context);
ProcedureOutcome BarcodesSyncApply(JobContext& context);

// The known state as a sync's basis, reading by number through the reader
// (ToolRequest::reader).
std::unique_ptr<SyncBasis> KnownBasis(KnownState known);

}  // namespace varkel::hub
