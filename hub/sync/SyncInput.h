// A sync request's desired state, checked whole before any job is made:
// from a JSON body ({"goods" | "barcodes": [...], "delete_missing": false})
// or from an upload's exchange file (whose lines name every field), into the
// document the sync job keeps as its input: {"goods" | "barcodes": [...],
// "delete_missing": bool}. Throws
// Refused `bad_request` for a body of the wrong shape or an item that
// deletes (a desired state holds what is to be there), `unfaithful_field`
// for an item the upload could not write faithfully (as the records refuse
// it) or a price that is no amount ("" too: null clears a price),
// `duplicate_items` for a PLU named twice.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "tool/ToolRun.h"

namespace varkel::hub {

enum class SyncKind { kGoods, kBarcodes };

const char* KindKey(SyncKind kind);  // "goods" or "barcodes"

// `file`: the body is an exchange file, and `delete_missing` (from the
// query) applies; otherwise the body is JSON and names its own.
nlohmann::json DesiredFromJson(SyncKind kind, const std::string& body);
nlohmann::json DesiredFromFile(SyncKind kind, const std::string& file, bool delete_missing);

// A desired state of items (read-out items are taken as they are), checked.
nlohmann::json DesiredOf(SyncKind kind, nlohmann::json items, bool delete_missing);

// A snapshot's restore: its read-out items, with what the snapshot kept
// beside them (Snapshot::kept: the quantity kinds the hub knew go into
// their items, the barcodes of the items its write deleted become
// "restore_barcodes"), every other item of the register deleted, and
// "restored_from" naming it.
nlohmann::json RestoreDesired(SyncKind kind, nlohmann::json items, const std::string& snapshot_id,
                              const std::string& kept);

// A sync job's request of that desired state: its input the state's text as
// dump() gives it, handed parsed too, with the items' text
// (ToolRequest::items_text) made once for the input and the record of the
// desired state both.
ToolRequest SyncRequestOf(nlohmann::json desired, SyncKind kind);

// The upload's exchange file for those items.
std::string UploadFileOf(SyncKind kind, const nlohmann::json& items);

}  // namespace varkel::hub
