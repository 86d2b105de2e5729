// Prices, values and quantities as the register keeps them: whole numbers of
// hundredths (money) or thousandths (quantities). Parsing accepts what a
// register keyboard or a back-office file gives ("2.50", "2,5", "3"), and
// formatting gives one canonical text back, so that a read answers the same
// text for every spelling of one amount.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace emulator {

constexpr int kMoneyDecimals = 2;
constexpr int kQuantityDecimals = 3;

// Digits, optionally followed by "." or "," and 1..`decimals` digits; no sign,
// no blanks. Nothing when the text has another form or exceeds `max`
// (in units of the last decimal).
std::optional<std::int64_t> ParseAmount(std::string_view text, int decimals, std::int64_t max);

// Money always with its two decimals ("2.50"); quantities without trailing
// zeros ("1.5", "3").
std::string FormatMoney(std::int64_t hundredths);
std::string FormatQuantity(std::int64_t thousandths);

}  // namespace emulator
