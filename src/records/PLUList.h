// The list of goods numbers that varkel-read is given: one PLU number a
// line, in the order the caller wants the items back. A line is a number in
// decimal digits (leading zeros allowed) from 1 to 65535, the register's
// goods numbers, with blanks (0x20) at either end ignored; a line that is
// blank or empty is passed over. Anything else makes the whole list invalid:
// the first such line is reported once (9000005, "Linia: <n>, ...") and no
// list is given, so that no caller takes part of a list for the whole. A
// number listed again is kept once, at its first line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varkel {

struct ListedPLU {
  int32_t NrLinii = 0;  // the line's 0-based index in its file, reported plus one
  uint16_t PLU = 0;
};

// The list from a file's lines (SplitLines' lines, already 8-bit text).
// True with `lista` in the order of first mention; false after one error
// block under `tag`, `lista` then empty.
bool PLUListRozloz(const std::vector<std::string>& linie, const char* tag, std::vector<ListedPLU>& lista);

}  // namespace varkel
