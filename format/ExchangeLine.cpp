#include "format/ExchangeLine.h"

namespace varkel {

std::optional<std::vector<std::string_view>> CutLine(std::string_view line, size_t count) {
  ExchangeLineReader reader(line);
  std::vector<std::string_view> fields;
  for (size_t i = 0; i < count; ++i) {
    // Next needs a whole separator after the field, Last only a double quote; a count of 3 runs
    // Next, Next, Last.
    const std::optional<std::string_view> field = i + 1 < count ? reader.Next() : reader.Last();
    if (!field) return std::nullopt;
    fields.push_back(*field);
  }
  return fields;
}

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string line = "\"";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += kFieldSeparator;
    line += fields[i];
  }
  line += '"';
  return line;
}

std::string JoinPlaced(size_t count, const std::vector<PlacedField>& fields) {
  std::vector<std::string> line(count);
  for (const PlacedField& field : fields) {
    // Place 0 would pass the second test and then index outside the vector, so the lower bound is
    // needed too. When two values name one place, the later one stays.
    if (field.position >= 1 && static_cast<size_t>(field.position) <= count) {
      line[static_cast<size_t>(field.position) - 1] = field.value;
    }
  }
  return JoinFields(line);
}

std::optional<std::vector<std::string>> ReadOutFields(std::string_view line, size_t count, size_t free_field) {
  // A lone double quote is both first and last character; only the size test rejects it.
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  std::string_view rest = line.substr(1, line.size() - 2);
  std::vector<std::string> pieces;
  for (;;) {
    const size_t at = rest.find(kFieldSeparator);
    pieces.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + kFieldSeparator.size());
  }
  if (pieces.size() < count || free_field >= count) return std::nullopt;
  // Each pass glues the next piece back on with the separator that cut it off: 1, x, y, b with
  // count 3 and free field 1 becomes 1, x","y, b. As free_field is below count, the piece after it
  // exists.
  while (pieces.size() > count) {
    pieces[free_field] += std::string(kFieldSeparator) + pieces[free_field + 1];
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(free_field) + 1);
  }
  return pieces;
}

}  // namespace varkel
