// The register commands the hub runs, each with its operation's name and how
// its exchange file becomes JSON. A job journal names a job's command by its
// operation; CommandNamed gives the command back, so that a result can be
// rebuilt from the exchange file kept on disk.
#pragma once

#include <string_view>

#include "Job.h"

namespace varkel::hub {

extern const Command kGoodsUpload;
extern const Command kSales;
extern const Command kPriceList;
extern const Command kPackagingSales;
extern const Command kBarcodesRead;
extern const Command kBarcodesUpload;
extern const Command kBarcodesDeleteItem;
extern const Command kBarcodesDeleteAll;
extern const Command kPackagingUpload;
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
