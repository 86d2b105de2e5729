/*
 * Merges the library and register rows into one table sorted by code and answers lookups from it.
 * The first call builds the rows and their Windows-1250 texts together, in a static that is const
 * from then on, so returned pointers last until the process exits. The generated file text walks
 * the same rows and texts.
 */
#include "wire/StatusCodes.h"

#include <algorithm>
#include <map>

#include "platform/CodePage.h"

namespace wire {
namespace {

struct Tables {
  std::vector<StatusCode> rows;
  std::map<uint32_t, std::string> cp1250;
};

const Tables& GetTables() {
  static const Tables tables = [] {
    Tables t;
    for (auto part : {LibraryStatusRows(), RegisterStatusRows()}) t.rows.insert(t.rows.end(), part.begin(), part.end());
    std::stable_sort(t.rows.begin(), t.rows.end(),
                     [](const StatusCode& a, const StatusCode& b) { return a.code < b.code; });
    // For a repeated code emplace keeps the first row, the one lower_bound also finds; the stable
    // sort puts the library's row first.
    for (const StatusCode& row : t.rows) t.cp1250.emplace(row.code, platform::Ansi(row.description));
    return t;
  }();
  return tables;
}

}  // namespace

const std::vector<StatusCode>& AllStatusCodes() { return GetTables().rows; }

const StatusCode* FindStatus(uint32_t code) {
  const auto& rows = AllStatusCodes();
  auto it =
      std::lower_bound(rows.begin(), rows.end(), code, [](const StatusCode& row, uint32_t c) { return row.code < c; });
  return it != rows.end() && it->code == code ? &*it : nullptr;
}

const char* DescriptionCp1250(uint32_t code) {
  const auto& map = GetTables().cp1250;
  auto it = map.find(code);
  return it == map.end() ? nullptr : it->second.c_str();
}

std::string LngFileText() {
  std::string out = platform::Ansi("# Opisy kodów błędów urządzenia (Windows-1250): kod, słowo, opis.") + "\r\n";
  for (const StatusCode& row : AllStatusCodes()) {
    out += std::to_string(row.code) + ' ' + row.word + ' ' + DescriptionCp1250(row.code) + "\r\n";
  }
  return out;
}

}  // namespace wire
