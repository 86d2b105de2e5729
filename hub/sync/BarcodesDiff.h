// What a register's barcodes must change to hold a desired list: for each
// PLU the barcodes to add and to delete, the PLUs held but not desired
// (deleted, or kept unless asked), and the PLUs already equal. Pure, as
// GoodsDiff.h is; a desired PLU holds exactly its desired barcodes.
#pragma once

#include <nlohmann/json.hpp>

namespace varkel::hub {

struct BarcodesDiff {
  nlohmann::json add = nlohmann::json::array();     // {"plu", "barcodes": [...]} to add
  nlohmann::json remove = nlohmann::json::array();  // {"plu", "barcodes": [...]} to delete
  nlohmann::json kept = nlohmann::json::array();    // held items left alone
  nlohmann::json equal = nlohmann::json::array();   // PLUs
  // The barcode upload's items: delete lines, then additions (a code
  // moves between PLUs only once its old one has let it go).
  nlohmann::json upload = nlohmann::json::array();

  bool Empty() const { return upload.empty(); }
  // {"add", "delete", "kept", "equal", "counts"}
  nlohmann::json ToJson() const;
  // In the verify's words: {"plu", "missing": [codes]}, {"plu", "unexpected": [codes]}.
  nlohmann::json Mismatch() const;
};

// `desired` and `held`: {"plu", "barcodes": [...]} items.
BarcodesDiff DiffBarcodes(const nlohmann::json& desired, const nlohmann::json& held, bool delete_missing);

}  // namespace varkel::hub
