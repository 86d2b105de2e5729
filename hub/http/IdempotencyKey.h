// The Idempotency-Key request header (IETF httpapi idempotency-key draft):
// a Structured-Field string ("..."), or, for clients that do not quote it,
// a bare token of 1 to 255 of [A-Za-z0-9._:-]. Both give the key's text;
// anything else is refused. A key is its caller's own: two callers' same
// key are two keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varkel::hub {

// The key, or nothing when `value` is neither form (an empty string, a
// character outside printable ASCII, a stray quote or backslash).
std::optional<std::string> ParseIdempotencyKey(std::string_view value);

// The key as `caller` holds it, apart from every other caller's: the key
// itself for the caller named "" (all of a hub without tokens), else the
// name and the key, which no parsed key alone can be.
std::string CallersKey(std::string_view caller, std::string_view key);

}  // namespace varkel::hub
