#include "format/PolishLetters.h"

#include <array>
#include <cstdint>

namespace varkel {
namespace {

// ą ć ę ł ń ó ś ż ź Ą Ć Ę Ł Ń Ó Ś Ż Ź, in this order, in each letter set.
constexpr std::array<std::array<unsigned char, 18>, 3> kLetterSets = {{
    {0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2, 0x9E, 0xA7, 0xA6, 0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98, 0xA1,
     0xA0},  // Mazovia
    {0xA5, 0x86, 0xA9, 0x88, 0xE4, 0xA2, 0x98, 0xBE, 0xAB, 0xA4, 0x8F, 0xA8, 0x9D, 0xE3, 0xE0, 0x97, 0xBD,
     0x8D},  // code page 852
    {0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0xBF, 0x9F, 0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0xAF,
     0x8F},  // Windows-1250
}};

using ByteMap = std::array<unsigned char, 256>;

// A byte-indexed table per pair of letter sets makes the conversion one
// lookup per character; the tables are built once, at compile time.
constexpr ByteMap MapBetween(int source, int target) {
  ByteMap map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
  const auto& from = kLetterSets[source - 1];
  const auto& to = kLetterSets[target - 1];
  for (size_t i = 0; i < from.size(); ++i) map[from[i]] = to[i];
  return map;
}

constexpr std::array<std::array<ByteMap, 3>, 3> kMaps = {{
    {MapBetween(1, 1), MapBetween(1, 2), MapBetween(1, 3)},
    {MapBetween(2, 1), MapBetween(2, 2), MapBetween(2, 3)},
    {MapBetween(3, 1), MapBetween(3, 2), MapBetween(3, 3)},
}};

}  // namespace

std::string ConvertPolishChars(std::string_view text, int source, int target) {
  if (source < 1 || source > 3 || target < 1 || target > 3 || source == target) {
    return std::string(text);
  }
  const ByteMap& map = kMaps[source - 1][target - 1];
  std::string out(text);
  for (char& c : out) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace varkel
