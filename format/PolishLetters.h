// The Polish letters of the system's three 8-bit letter sets and the one
// conversion between them. Exchange files hold names in code page 852, the
// tool's own text and ERROR.PSN's other bytes are Windows-1250. Pure: no
// state, never fails.
#pragma once

#include <string>
#include <string_view>

namespace varkel {

// Letter sets of ConvertPolishChars.
enum PolishCodePage { kMazovia = 1, kCp852 = 2, kCp1250 = 3 };

// Replaces the 18 Polish letters of code page `source` by those of `target`.
// An unknown set number, or source == target, leaves the text unchanged.
std::string ConvertPolishChars(std::string_view text, int source, int target);

}  // namespace varkel
