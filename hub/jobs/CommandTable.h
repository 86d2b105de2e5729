// Every command the queues run: the tool's (Commands.h) and the procedures
// of several runs (Sync.h), and the table of them by operation's name. A job
// journal names a job's command by its operation; CommandNamed gives the
// command back, so that a result can be rebuilt from the exchange file kept
// on disk and a procedure queued in an earlier life runs in this one.
#pragma once

#include <string_view>

#include "model/Commands.h"

namespace varkel::hub {

// Procedures of several runs (Sync.h): code 0, the result kept whole.
extern const Command kGoodsSyncPreview;
extern const Command kGoodsSyncApply;
extern const Command kGoodsDrift;
extern const Command kBarcodesSyncPreview;
extern const Command kBarcodesSyncApply;
extern const Command kBarcodesDrift;

// The command of that operation, or nullptr for a name the hub does not know.
const Command* CommandNamed(std::string_view operation);

}  // namespace varkel::hub
