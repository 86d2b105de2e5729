#include "jobs/CommandTable.h"

#include "sync/KnownApply.h"
#include "sync/Sync.h"

namespace varkel::hub {

const Command kGoodsSyncPreview{0, "goods-sync-preview", "", nullptr, &GoodsSyncPreview};
const Command kGoodsSyncApply{0, "goods-sync-apply", "", nullptr, &GoodsSyncApply};
const Command kGoodsDrift{0, "goods-drift", "", nullptr, &GoodsDrift};
const Command kBarcodesSyncPreview{0, "barcodes-sync-preview", "", nullptr, &BarcodesSyncPreview};
const Command kBarcodesSyncApply{0, "barcodes-sync-apply", "", nullptr, &BarcodesSyncApply};
const Command kBarcodesDrift{0, "barcodes-drift", "", nullptr, &BarcodesDrift};

const Command* CommandNamed(std::string_view operation) {
  for (const Command* c :
       {&kGoodsUpload, &kSales, &kPriceList, &kPackagingSales, &kBarcodesRead, &kBarcodesUpload, &kBarcodesDeleteItem,
        &kBarcodesDeleteAll, &kPackagingUpload, &kGoodsSyncPreview, &kGoodsSyncApply, &kGoodsDrift,
        &kBarcodesSyncPreview, &kBarcodesSyncApply, &kBarcodesDrift}) {
    if (c->operation == operation) return c;
  }
  return nullptr;
}

}  // namespace varkel::hub
