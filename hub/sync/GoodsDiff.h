// What a register's goods must change to hold a desired list of goods: the
// items to add, the fields to change (old and new value), the held items to
// delete or keep, and the ones already equal. Pure: the price list read
// from the register and the values last written through the hub come in,
// the difference and the upload items that make it come out.
//
// Prices compare as amounts ("4.20" equals "4.2"); names compare after the
// round trip through the exchange file's code pages, so that a letter the
// register cannot hold is not a difference forever. The quantity kind
// (`whole_quantities`) no read-out gives back: it is compared with the value
// last applied, and an item whose value differs or is unknown is written.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varkel::hub {

struct GoodsDiff {
  nlohmann::json add = nlohmann::json::array();     // desired items the register lacks
  nlohmann::json change = nlohmann::json::array();  // {"plu", "fields": [{"field", "old", "new"}]}
  nlohmann::json remove = nlohmann::json::array();  // held items to delete
  nlohmann::json kept = nlohmann::json::array();    // held items left alone
  nlohmann::json equal = nlohmann::json::array();   // PLUs
  // What the upload writes: added and changed items whole, as desired, and
  // a delete line for each item removed.
  nlohmann::json upload = nlohmann::json::array();

  bool Empty() const { return upload.empty(); }
  // {"add", "change", "delete", "kept", "equal", "uncompared", "counts"}
  nlohmann::json ToJson() const;
  // What the register holds other than desired, in the verify's words:
  // {"plu", "fields"}, {"plu", "missing": true}, {"plu", "unexpected": true}.
  nlohmann::json Mismatch() const;
};

// `desired`: goods items as the upload takes them (none deleting); `held`:
// the price list's items; `applied`: the quantity kind last written through
// the hub, by PLU, or nullptr to leave it out of the comparison (a verify
// right after the write).
GoodsDiff DiffGoods(const nlohmann::json& desired, const nlohmann::json& held, bool delete_missing,
                    const std::map<long long, bool>* applied);

// Refuses a desired list that names an item twice: Refused
// `duplicate_items` with {"details": {"plu": [...]}} (`key` names the number).
void RefuseDuplicates(const nlohmann::json& items, const char* key = "plu");

// Whether two amounts are one: "4.20", "4.2" and "004,2" are.
bool SameAmount(const std::string& a, const std::string& b);

// A JSON value as the audit trail keeps it: a string as it is, else its JSON text.
std::string AuditText(const nlohmann::json& value);

}  // namespace varkel::hub
