// What a sync's write cut short leaves to the audit trail. A write that
// never ended well (the hub killed in it, its run failing midway, the
// record of its end refused) may have written some of its items; the
// register's next apply of that kind reads what they hold and settles the
// rows the write held (store/PendingAudit.h) before it writes anything:
// a row is recorded, as that write's (its job, rollout and caller), for
// each goods item the write named that the register now holds as the write
// would have left it and that the write's snapshot shows otherwise (a line
// writes its whole item: all its rows, or none), and for each barcode the
// register now holds as the row leaves it (the row is there because the
// write's own read found it otherwise); every other row is dropped. Nothing at all is recorded when a job that may have
// written goods or barcodes ran since the write (a plain upload, another
// sync's write): what the register holds may then be that job's doing, and
// no row may claim a value its job did not write. So each value the write
// carried out is in the trail once, as soon as the hub can know it.
#pragma once

#include "model/Job.h"
#include "sync/SyncBasis.h"
#include "sync/SyncInput.h"

namespace varkel::hub {

// `now`: what the apply's basis found the register holding, before its own
// write.
void SettlePending(JobContext& context, SyncKind kind, const HeldRead& now);

}  // namespace varkel::hub
