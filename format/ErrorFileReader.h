// ERROR.PSN taken apart into its blocks by the words the tool writes them
// with (format/ErrorBlock.h). Every text stays in the file's bytes (the
// caller decodes it: a name's Polish letters are code page 852, the site is
// Windows-1250). Pure: no state, never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkel {

struct ReadErrorBlock {
  std::optional<int64_t> code;             // none for lines that belong to no block
  std::string time;                        // "yyyy.mm.dd hh:nn", as the heading has it
  std::optional<std::string> site;         // after "Funkcja: "
  std::optional<std::string> description;  // after "Opis błędu: "
  std::vector<std::string> details;        // the first after "Szczegóły: ", the rest after the indent
  std::vector<std::string> trace;          // the lines before the heading that are no block's
};

// The blocks of an error file, in file order. Lines before a heading are its
// block's trace; lines after the last block's own are dropped. A file whose
// lines hold no heading at all (a run that left it unfinished, or another
// program's file) gives one block without a code, its lines as the trace.
std::vector<ReadErrorBlock> ReadErrorFile(std::string_view bytes);

}  // namespace varkel
