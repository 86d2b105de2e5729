// The one text-to-integer conversion of the tool, used for the numeric
// command-line arguments and for every number field of an exchange line.
// Accepts leading blanks, an optional sign, then decimal digits or hex digits
// behind "$", "x" or "0x" (either case), nothing after, within 32-bit signed
// range. Anything else throws EConvertError("'<text>' is not a valid integer
// value").
#pragma once

#include <cstdint>
#include <string_view>

namespace varkel {

int32_t StrToInt(std::string_view text);

}  // namespace varkel
