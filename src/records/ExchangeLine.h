// The field layout shared by every exchange line: fields in double quotes
// separated by the three characters double quote, comma, double quote, no
// escaping, the first character of a line dropped unexamined, the last field
// ended by a double quote with anything after it ignored. Also the number
// fields' conversion, shared by the goods, packaging and barcode records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkel {

// The field separator: double quote, comma, double quote.
inline constexpr std::string_view kFieldSeparator = "\",\"";

// Cuts one line into fields from left to right.
class ExchangeLineReader {
 public:
  // Drops the line's first character, whatever it is.
  explicit ExchangeLineReader(std::string_view line);

  // A field ended by the field separator; nullopt when the rest of the line
  // holds no separator (the field's end is missing).
  std::optional<std::string> Next();

  // The last field, ended by a double quote; nullopt when there is none.
  std::optional<std::string> Last();

 private:
  std::string_view rest_;
};

// A number field that names a record (PLU or packaging number): blanks at
// both ends removed, then every "0" in front of the first other character,
// then the standard integer conversion (throws EConvertError).
int32_t RecordNumberField(std::string_view field);

// A number field where empty means 0 (group, VAT rate, packaging number):
// the standard integer conversion of the untrimmed text (throws
// EConvertError).
int32_t OptionalNumberField(std::string_view field);

// True when `value` fits the register's 16-bit number fields.
inline bool Fits16Bits(int32_t value) { return value >= 0 && value <= 0xFFFF; }

// The parse message for a number that converts but does not fit 16 bits:
// "pole nr <n> (<what>) poza zakresem 0..65535" (8-bit text).
std::string OutOfRangeMessage(int field_number, std::string_view what);

// True when a field holds a NUL byte. The device library takes every text
// up to its first NUL, so such a field would reach the register cut short,
// and a "K" or "1" followed by one would read as another value: the line is
// refused instead.
inline bool HoldsNul(std::string_view field) { return field.find('\0') != std::string_view::npos; }

// The parse message for such a field: "pole nr <n> (<what>) zawiera znak o
// kodzie 0", without the parenthesis when `what_utf8` is empty (a field that
// is not read); 8-bit text.
std::string NulMessage(int field_number, std::string_view what_utf8);

// Reports a line that cannot be taken: code 9000005 under `tag`, details
// "Linia: <NrLinii + 1>, <komunikat>". Gives false, for the parser to return.
bool RejectLine(const char* tag, int32_t NrLinii, std::string_view komunikat);

// Fields in double quotes joined by the field separator: "a","b","c".
std::string JoinFields(const std::vector<std::string>& fields);

}  // namespace varkel
