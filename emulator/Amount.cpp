/*
 * Converts between decimal text and whole units of the last decimal without floating point, so no
 * amount is rounded. Parsing refuses what does not fit the form or the limit; formatting is shared
 * by money and quantities, which differ in scale and in whether trailing zeros are cut.
 */
#include "emulator/Amount.h"

#include <cstdio>

namespace emulator {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Format(std::int64_t units, int decimals, bool trim) {
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const bool negative = units < 0;
  // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude int64
  // cannot hold.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / scale);
  std::string fraction = std::to_string(magnitude % scale);
  // The remainder loses its leading zeros: 5 hundredths gives "5", padded to "05" for "0.05". This
  // needs at least one decimal.
  fraction.insert(0, decimals - fraction.size(), '0');
  if (trim) {
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

}  // namespace

std::optional<std::int64_t> ParseAmount(std::string_view text, int decimals, std::int64_t max) {
  // Eighteen digits keep every intermediate value inside int64.
  constexpr std::size_t kMaxDigits = 18;
  std::size_t pos = 0;
  std::int64_t whole = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    // Leading zeros count towards the limit too.
    if (pos >= kMaxDigits) return std::nullopt;
    whole = whole * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == 0) return std::nullopt;
  std::int64_t fraction = 0;
  int fraction_digits = 0;
  if (pos < text.size()) {
    if (text[pos] != '.' && text[pos] != ',') return std::nullopt;
    ++pos;
    if (pos == text.size()) return std::nullopt;
    while (pos < text.size()) {
      // Surplus decimals are refused even when they are zeros.
      if (!IsDigit(text[pos]) || fraction_digits == decimals) return std::nullopt;
      fraction = fraction * 10 + (text[pos] - '0');
      ++fraction_digits;
      ++pos;
    }
  }
  // "2,5" with two decimals has read 5 so far, which becomes 50.
  for (; fraction_digits < decimals; ++fraction_digits) fraction *= 10;
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Dividing the limit avoids overflow in whole * scale. With max 9999, "100" fails as 100 > 99.
  // The first test is needed because (4 - 5) / 100 is 0 and would let "0.05" pass a limit of 4.
  if (fraction > max || whole > (max - fraction) / scale) return std::nullopt;
  return whole * scale + fraction;
}

std::string FormatMoney(std::int64_t hundredths) { return Format(hundredths, kMoneyDecimals, false); }

std::string FormatQuantity(std::int64_t thousandths) { return Format(thousandths, kQuantityDecimals, true); }

}  // namespace emulator
