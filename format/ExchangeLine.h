// How an exchange line holds its fields: fields in double quotes separated by
// the three characters double quote, comma, double quote, no escaping. The
// tool reads a line by dropping its first character unexamined and ending
// the last field at a double quote, anything after it ignored; it writes a
// line as every field in quotes. The tool and the hub both cut and join lines
// here. Pure: no state, never fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkel {

// The field separator: double quote, comma, double quote.
inline constexpr std::string_view kFieldSeparator = "\",\"";

// Cuts one line into fields from left to right, as the tool reads an
// uploaded line. The fields are views into the line, which must outlive them.
class ExchangeLineReader {
 public:
  // Drops the line's first character, whatever it is.
  explicit ExchangeLineReader(std::string_view line) : rest_(line.empty() ? line : line.substr(1)) {}

  // A field ended by the field separator; nullopt when the rest of the line
  // holds no separator (the field's end is missing).
  std::optional<std::string_view> Next() {
    const size_t at = rest_.find(kFieldSeparator);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view field = rest_.substr(0, at);
    rest_.remove_prefix(at + kFieldSeparator.size());
    return field;
  }

  // The last field, ended by a double quote; nullopt when there is none.
  std::optional<std::string_view> Last() {
    const size_t at = rest_.find('"');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view field = rest_.substr(0, at);
    rest_ = {};
    return field;
  }

 private:
  std::string_view rest_;
};

// The `count` fields of a line as ExchangeLineReader gives them (count - 1
// separated ones, then the last); nullopt when one has no end.
std::optional<std::vector<std::string_view>> CutLine(std::string_view line, size_t count);

// Fields in double quotes joined by the field separator: "a","b","c".
std::string JoinFields(const std::vector<std::string>& fields);

// A field's value and its place in the line (from 1).
struct PlacedField {
  int position;
  std::string value;
};

// A line of `count` fields, each given value at its place, the others empty,
// joined as JoinFields does. A place outside 1..count is not written.
std::string JoinPlaced(size_t count, const std::vector<PlacedField>& fields);

// The `count` fields of a read-out line that the tool wrote with JoinFields.
// A field that held the separator made more pieces: the surplus belongs to
// `free_field` (0-based), the only field of free text. Nullopt when the line
// is not in quotes or has fewer pieces.
std::optional<std::vector<std::string>> ReadOutFields(std::string_view line, size_t count, size_t free_field);

}  // namespace varkel
