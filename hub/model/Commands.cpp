#include "model/Commands.h"

#include "exchange/Records.h"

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

}  // namespace varkel::hub
