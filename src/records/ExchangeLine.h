// The tool's reading of an exchange line: the one reader that takes a line's
// fields by its kind's table of fields (ReadFields) and reports the first bad
// one through the error file, and the field rules the kinds share. How a line
// is cut and joined (format/ExchangeLine.h) and where each field stands and
// what the messages call it (format/Layouts.h) are format/'s, shared with the
// hub, and come with this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/ExchangeLine.h"
#include "format/Layouts.h"

namespace varkel {

// One field of a line kind, as data: the field's place and words
// (format/Layouts.h) and where its text goes. A rule with neither `take` nor
// `number` is a field the kind does not read but wants there; so is every
// place no rule is given for (see RulesByPosition). Without `missing` the
// words for a missing end are "brak pola nr <n>", without `name` a NUL byte
// is reported without a name: both so for every field that is not read.
template <class Record>
struct FieldRule {
  // The field's place, and its words (UTF-8) for the messages.
  LineField field{0, nullptr, nullptr};
  // A text field: takes the field into the record.
  void (*take)(Record&, std::string_view) = nullptr;
  // A number field: its conversion (which throws EConvertError for a text
  // that is no number), and the record's 16-bit member the number goes to
  // when it fits.
  int32_t (*number)(std::string_view) = nullptr;
  uint16_t Record::*into = nullptr;
};

// A line kind's table of `N` fields, each rule at its field's place. Two
// rules for one place, or a place outside the line, stop the build.
template <class Record, size_t N, size_t M>
constexpr std::array<FieldRule<Record>, N> RulesByPosition(const FieldRule<Record> (&rules)[M]) {
  std::array<FieldRule<Record>, N> table{};
  for (const FieldRule<Record>& rule : rules) {
    FieldRule<Record>& slot = table.at(static_cast<size_t>(rule.field.position - 1));
    if (slot.field.position != 0) throw "two rules for one field";
    slot = rule;
  }
  return table;
}

// The message for field `n` whose end is missing, and for a NUL byte in it
// (see HoldsNul); 8-bit text.
std::string MissingEndMessage(int n, const char* missing_utf8);
std::string NulMessage(int n, const char* name_utf8);

// The message for a number that converts but does not fit 16 bits:
// "pole nr <n> (<what>) poza zakresem 0..65535"; 8-bit text.
std::string OutOfRangeMessage(int n, const char* what_utf8);

// Reports a line that cannot be taken: code 9000005 under `tag`, details
// "Linia: <NrLinii + 1>, <komunikat>". Gives false, for the parser to return.
bool RejectLine(const char* tag, int32_t NrLinii, std::string_view komunikat);

// True when a field holds a NUL byte. The device library takes every text
// up to its first NUL, so such a field would reach the register cut short,
// and a "K" or "1" followed by one would read as another value: the line is
// refused instead.
inline bool HoldsNul(std::string_view field) { return field.find('\0') != std::string_view::npos; }

// True when `value` fits the register's 16-bit number fields; a number that
// does not would reach the register as another number.
inline bool Fits16Bits(int32_t value) { return value >= 0 && value <= 0xFFFF; }

// Takes the fields of `line` (the `NrLinii`th of its file, from 0) into
// `record` in the order of `rules`, the last rule's field ended by a double
// quote. Stops at the first field that has no end, holds a NUL byte, or holds
// a number outside 0..65535: reported once under `tag`, and false. Fields
// before it stay taken, the rest untouched. A number field that is no number
// throws EConvertError, unreported.
template <class Record, size_t N>
bool ReadFields(const char* tag, const std::array<FieldRule<Record>, N>& rules, int32_t NrLinii, std::string_view line,
                Record& record) {
  ExchangeLineReader reader(line);
  for (size_t i = 0; i < N; ++i) {
    const FieldRule<Record>& rule = rules[i];
    const int n = static_cast<int>(i) + 1;
    const std::optional<std::string_view> field = i + 1 < N ? reader.Next() : reader.Last();
    if (!field) return RejectLine(tag, NrLinii, MissingEndMessage(n, rule.field.missing));
    if (HoldsNul(*field)) return RejectLine(tag, NrLinii, NulMessage(n, rule.field.name));
    if (rule.number) {
      const int32_t value = rule.number(*field);
      if (!Fits16Bits(value)) return RejectLine(tag, NrLinii, OutOfRangeMessage(n, rule.field.name));
      record.*rule.into = static_cast<uint16_t>(value);
    } else if (rule.take) {
      rule.take(record, *field);
    }
  }
  return true;
}

// A number field that names a record (PLU or packaging number): blanks at
// both ends removed, then every "0" in front of the first other character,
// then the standard integer conversion (throws EConvertError).
int32_t RecordNumberField(std::string_view field);

// A number field where empty means 0 (group, VAT rate, packaging number):
// the standard integer conversion of the untrimmed text (throws
// EConvertError).
int32_t OptionalNumberField(std::string_view field);

// The name: code page 852 in the file, Windows-1250 in the record.
std::string NameField(std::string_view field);

// The price: as it stands; empty means "0".
inline std::string_view PriceField(std::string_view field) { return field.empty() ? "0" : field; }

// The price kind: exactly "1" is a fixed price (1), anything else open (0).
inline uint16_t FixedPriceField(std::string_view field) { return field == "1" ? 1 : 0; }

// The record kind: exactly "K" deletes the record, anything else writes it.
inline bool DeleteField(std::string_view field) { return field == "K"; }

}  // namespace varkel
