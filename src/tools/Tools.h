// Small text functions shared by the exchange-line parsers and printers and
// by the error file. Text is 8-bit (one byte a character) held in
// std::string; positions count from 1. Only the byte 0x20 is a blank. None of
// these functions fails or keeps state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varkel {

// Letter sets of ConvertPolishChars.
enum PolishCodePage { kMazovia = 1, kCp852 = 2, kCp1250 = 3 };

// Replaces the 18 Polish letters of code page `source` by those of `target`.
// An unknown set number, or source == target, leaves the text unchanged.
std::string ConvertPolishChars(std::string_view text, int source, int target);

// The text without blanks at either end.
std::string TrimSpaces(std::string_view text);

// The first `count` characters (none for count < 1).
std::string LeftPart(std::string_view text, int count);

// The characters from 1-based `position` to the end.
std::string RestFrom(std::string_view text, int position);

// `count` blanks (none for count < 1).
std::string Spaces(int count);

// Pieces between occurrences of `delimiter`; no empty last piece for a
// trailing delimiter, and an empty text gives no piece at all.
std::vector<std::string> SplitText(std::string_view delimiter, std::string_view text);

// Every non-overlapping occurrence of `find`, leftmost first, replaced.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);

}  // namespace varkel
