/*
 * Parses in one pass from left to right, blanks, sign, base prefix and digits sharing one index;
 * each refusal goes through Fail, which quotes the whole text.
 */
#include "tools/StrToInt.h"

#include <string>

#include "tools/Exceptions.h"

namespace varkel {
namespace {

[[noreturn]] void Fail(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t StrToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches a bare sign or prefix, such as "-" or "0x", as well as an empty text.
  if (i >= text.size()) Fail(text);

  // Accumulate the magnitude in 64 bits and stop as soon as it cannot fit,
  // so that any number of digits is handled without overflow.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    // HexDigit knows a to f in either base; the comparison with base is what refuses "1e3" as
    // decimal, since e gives 14.
    if (digit < 0 || digit >= base) Fail(text);
    value = value * base + digit;
    if (value > limit) Fail(text);
  }
  // Negated while still 64 bits wide, because 2147483648 has no 32-bit signed form.
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace varkel
