// The register commands the tool runs, each with its operation's name and
// how its exchange file becomes JSON. The procedures of several runs and the
// table of every command by name are the queues' (CommandTable.h).
#pragma once

#include "model/Job.h"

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

}  // namespace varkel::hub
