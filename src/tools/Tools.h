// Small text functions shared by the exchange-line parsers and printers and
// by the error file; the Polish letters and SplitText, which the hub needs
// too, are format/'s and come with this header. Text is 8-bit (one byte a
// character) held in std::string; positions count from 1. Only the byte 0x20 is a blank. None of
// these functions fails or keeps state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "format/PolishLetters.h"
#include "format/SplitText.h"

namespace varkel {

// The text without blanks at either end.
std::string TrimSpaces(std::string_view text);

// Every non-overlapping occurrence of `find`, leftmost first, replaced.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);

}  // namespace varkel
