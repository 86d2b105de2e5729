/*
 * Defines the hub's commands as constants and finds one by its operation name. Commands that read
 * data carry the function that turns their exchange file into JSON, uploads and deletions carry
 * none, and procedures of several runs have code 0 and a function of their own.
 */
#include "Commands.h"

#include "Records.h"
#include "Sync.h"

namespace varkel::hub {

const Command kGoodsUpload{1, "goods-upload", "", nullptr};
const Command kSales{2, "sales", "sales", &SalesItems};
const Command kPriceList{3, "price-list", "goods", &PriceListItems};
const Command kPackagingSales{9, "packaging-sales", "packaging", &PackagingSalesItems};
const Command kBarcodesRead{11, "barcodes-read", "barcodes", &BarcodeItems};
const Command kBarcodesUpload{12, "barcodes-upload", "", nullptr};
const Command kBarcodesDeleteItem{14, "barcodes-delete-item", "", nullptr};
const Command kBarcodesDeleteAll{15, "barcodes-delete-all", "", nullptr};
const Command kPackagingUpload{16, "packaging-upload", "", nullptr};
const Command kGoodsSyncPreview{0, "goods-sync-preview", "", nullptr, &GoodsSyncPreview};
const Command kGoodsSyncApply{0, "goods-sync-apply", "", nullptr, &GoodsSyncApply};
const Command kGoodsDrift{0, "goods-drift", "", nullptr, &GoodsDrift};
const Command kBarcodesSyncPreview{0, "barcodes-sync-preview", "", nullptr, &BarcodesSyncPreview};
const Command kBarcodesSyncApply{0, "barcodes-sync-apply", "", nullptr, &BarcodesSyncApply};
const Command kBarcodesDrift{0, "barcodes-drift", "", nullptr, &BarcodesDrift};

// Exact, case-sensitive search. The pointer is to one of the constants above and stays valid for
// the whole run. A new command must be added to this list too, or its name gives nullptr; renaming
// an operation makes journal entries under the old name unknown.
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
