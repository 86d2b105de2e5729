// Cutting a text at a delimiter, as ERROR.PSN's details (at ";") and the
// tool's barcode lists need it. Pure: no state, never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varkel {

// Pieces between occurrences of `delimiter`; no empty last piece for a
// trailing delimiter, and an empty text gives no piece at all.
std::vector<std::string> SplitText(std::string_view delimiter, std::string_view text);

}  // namespace varkel
