// ERROR.PSN taken apart into JSON, and the kind of failure it tells of.
// Each block becomes {"code", "site", "description", "details", "trace",
// "time"} in UTF-8. The kind is named, never answered with a status here:
// the edge picks the status a failed job is answered with.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace varkel::hub {

// The blocks of an error file, in file order. Lines that belong to no block
// (a file the tool left unfinished) come back as one block with code null
// and those lines as its trace.
nlohmann::json ParseErrorFile(std::string_view bytes);

// What went wrong, from the first block's code.
enum class FailureKind {
  kBadRequest,      // the request's data: a line the tool or the register could not take as written
  kRefused,         // the register refused a line or an operation
  kNoAnswer,        // the register did not answer in time
  kUnreachable,     // the register could not be reached or opened
  kSettings,        // the register's settings do not suit the tool
  kToolFailed,      // the tool stopped, crashed or left no readable outcome
  kCancelled,       // the hub stopped before the command ran
  kInterrupted,     // the hub stopped while the command ran: it may have been partly applied
  kVerifyMismatch,  // the register, read again after a change, does not hold what was asked
};

FailureKind KindOf(const nlohmann::json& blocks);
const char* KindName(FailureKind kind);
// The kind KindName names so; nothing for a name it never gives.
std::optional<FailureKind> FailureKindNamed(std::string_view name);

}  // namespace varkel::hub
