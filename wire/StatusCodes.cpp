#include "wire/StatusCodes.h"

#include <algorithm>
#include <map>

namespace wire {
namespace {

struct Letter {
  char32_t unicode;
  unsigned char cp1250;
};

// The Polish letters; every description is written with these and ASCII.
constexpr Letter kPolishLetters[] = {
    {U'ą', 0xB9}, {U'Ą', 0xA5}, {U'ć', 0xE6}, {U'Ć', 0xC6}, {U'ę', 0xEA}, {U'Ę', 0xCA},
    {U'ł', 0xB3}, {U'Ł', 0xA3}, {U'ń', 0xF1}, {U'Ń', 0xD1}, {U'ó', 0xF3}, {U'Ó', 0xD3},
    {U'ś', 0x9C}, {U'Ś', 0x8C}, {U'ź', 0x9F}, {U'Ź', 0x8F}, {U'ż', 0xBF}, {U'Ż', 0xAF},
};

// Decodes one UTF-8 sequence at `i`, moving `i` past it; U+FFFD for a
// malformed one.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || s.size() - i < static_cast<size_t>(extra)) return U'\uFFFD';
  char32_t cp = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    const auto next = static_cast<unsigned char>(s[i]);
    if ((next & 0xC0) != 0x80) return U'\uFFFD';
    cp = cp << 6 | (next & 0x3F);
    ++i;
  }
  return cp;
}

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
    for (const StatusCode& row : t.rows) t.cp1250.emplace(row.code, Utf8ToCp1250(row.description));
    return t;
  }();
  return tables;
}

}  // namespace

std::string Utf8ToCp1250(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, i);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    const auto* found = std::find_if(std::begin(kPolishLetters), std::end(kPolishLetters),
                                     [cp](const Letter& l) { return l.unicode == cp; });
    out.push_back(found == std::end(kPolishLetters) ? '?' : static_cast<char>(found->cp1250));
  }
  return out;
}

const std::vector<StatusCode>& AllStatusCodes() { return GetTables().rows; }

const StatusCode* FindStatus(uint32_t code) {
  const auto& rows = AllStatusCodes();
  auto it = std::lower_bound(rows.begin(), rows.end(), code,
                             [](const StatusCode& row, uint32_t c) { return row.code < c; });
  return it != rows.end() && it->code == code ? &*it : nullptr;
}

const char* DescriptionCp1250(uint32_t code) {
  const auto& map = GetTables().cp1250;
  auto it = map.find(code);
  return it == map.end() ? nullptr : it->second.c_str();
}

std::string LngFileText() {
  std::string out = Utf8ToCp1250("# Opisy kodów błędów urządzenia (Windows-1250): kod, słowo, opis.") + "\r\n";
  for (const StatusCode& row : AllStatusCodes()) {
    out += std::to_string(row.code) + ' ' + row.word + ' ' + DescriptionCp1250(row.code) + "\r\n";
  }
  return out;
}

}  // namespace wire
