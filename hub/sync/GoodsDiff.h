// What a register's goods must change to hold a desired list of goods: the
// items to add, the fields to change (old and new value), the held items to
// delete or keep, and the ones already equal. Pure: the price list read
// from the register and the values the hub last wrote come in, the
// difference and the upload items that make it come out.
//
// A field a desired item does not name is neither compared nor changed:
// the line written for a held item carries the register's value as read,
// and for the quantity kind, which no read-out gives back, the value the hub
// last wrote (unknown, the line sets fractional quantities, and the change
// says so). An explicit null (or "" for a text) clears the field.
//
// Prices compare as amounts ("4.20" equals "4.2"); names compare after the
// round trip through the exchange file's code pages, so that a letter the
// register cannot hold is not a difference forever. The quantity kind
// (`whole_quantities`) is compared with the value the hub last wrote, and
// an item whose value differs or is unknown is written. No line carries the
// minimum quantity, the unit, the discount and the two flags: every write
// sets them to "0" and 0, which an item the hub wrote last holds already; for
// any other written item the difference warns.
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
  // {"plu", "resets", "message"}: a written item whose fields no line
  // carries may hold other values than the write sets.
  nlohmann::json warnings = nlohmann::json::array();
  // What the upload writes: a delete line for each item removed first (an
  // item written may take a deleted one's barcode), then added items as
  // desired and changed items as the register holds them with the desired
  // fields put in.
  nlohmann::json upload = nlohmann::json::array();
  // What the register holds after the upload, as far as a read-out tells:
  // the desired items, a written one as written.
  nlohmann::json expected = nlohmann::json::array();
  // The quantity kind each written line sets, by PLU; the PLUs deleted.
  std::map<long long, bool> whole_quantities;
  std::vector<long long> deleted;

  bool Empty() const { return upload.empty(); }
  // {"add", "change", "delete", "kept", "equal", "uncompared", "fields",
  //  "warnings", "counts"}; "fields" names the fields read back, written
  // but not read back, and reset by any write.
  nlohmann::json ToJson() const;
  // What the register holds other than desired, in the verify's words:
  // {"plu", "fields"}, {"plu", "missing": true}, {"plu", "unexpected": true}.
  nlohmann::json Mismatch() const;
};

// `desired`: goods items as the upload takes them (none deleting); `held`:
// the price list's items; `applied`: the quantity kind the hub last wrote,
// by PLU (a PLU not in it: unknown), or nullptr to compare only what a
// read-out gives back (a verify right after the write).
GoodsDiff DiffGoods(const nlohmann::json& desired, const nlohmann::json& held, bool delete_missing,
                    const std::map<long long, bool>* applied);

// DiffGoods with the held items given as the price list's lines by PLU
// (without their ends, as the known state keeps them): an item whose line
// shows it equal to its desired item in every field the item names is
// taken as equal without being made JSON; every other is made and compared
// as DiffGoods compares it. The difference DiffGoods makes of those lines'
// items, but for `expected`, which leaves out the items found equal by
// their lines: a verify on it must read again only the items written.
GoodsDiff DiffGoodsLines(const nlohmann::json& desired, const std::map<long long, std::string>& lines,
                         bool delete_missing, const std::map<long long, bool>* applied);

// DiffGoods(expected, now, delete_missing, nullptr).Mismatch(), without
// making the parts of the difference the verify does not read.
nlohmann::json GoodsMismatch(const nlohmann::json& expected, const nlohmann::json& now, bool delete_missing);

// The fields no goods line carries, and what every goods write sets them to:
// {"min_quantity": "0", "unit": 0, ...}.
const nlohmann::json& ResetByWrite();

// Refuses a desired list that names an item twice: Refused
// `duplicate_items` with {"details": {"plu": [...]}} (`key` names the number).
void RefuseDuplicates(const nlohmann::json& items, const char* key = "plu");

// Whether two amounts are one: "4.20", "4.2" and "004,2" are.
bool SameAmount(const std::string& a, const std::string& b);
// Whether a text is an amount at all: digits, then "." or "," and digits.
bool IsAmount(const std::string& text);

// A JSON value as the audit trail keeps it: a string as it is, else its JSON text.
std::string AuditText(const nlohmann::json& value);

}  // namespace varkel::hub
