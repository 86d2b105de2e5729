// The one table of device status codes: every code that the device
// libraries or the register can give, with a one-word name and its Polish
// description. POS_GetErrorString and data/posnet_pl.lng are both made from
// it, so a code cannot have a text in one and not in the other.
// Library codes lie in 1..899, register refusals in 1000..1999; no code has
// 0, 903 or 975 as its low 16 bits unless it means what those mean.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wire {

struct StatusCode {
  uint32_t code;
  const char* word;         // one word, no blanks
  const char* description;  // Polish, UTF-8
};

// The libraries' own codes and the values every side shares (LibraryStatus.cpp).
std::span<const StatusCode> LibraryStatusRows();
// The register's refusals (RegisterStatus.cpp).
std::span<const StatusCode> RegisterStatusRows();

// Both tables, ordered by code.
const std::vector<StatusCode>& AllStatusCodes();

// Null for a code not in the table.
const StatusCode* FindStatus(uint32_t code);

// The description of `code` in Windows-1250, zero-terminated and alive as
// long as the process; null for a code not in the table.
const char* DescriptionCp1250(uint32_t code);

// The whole posnet_pl.lng: a comment line, then "code WORD description" per
// code, Windows-1250, CR LF.
std::string LngFileText();

}  // namespace wire
