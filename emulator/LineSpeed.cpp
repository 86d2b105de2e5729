#include "emulator/LineSpeed.h"

#include <algorithm>

namespace emulator {

std::optional<std::uint32_t> ParseLineSpeed(std::string_view text) {
  // More digits than the largest rate has cannot be in range, and must not
  // overflow on the way.
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < kMinLineSpeed || value > kMaxLineSpeed) return std::nullopt;
  return value;
}

std::chrono::nanoseconds LineTime(std::uint64_t bytes, std::uint32_t baud) {
  // Whole seconds and the remainder apart, so that bits * 10^9 never
  // overflows.
  const std::uint64_t bits = bytes * 10;
  const std::uint64_t seconds = bits / baud;
  const std::uint64_t rest = bits % baud;
  const std::uint64_t nanoseconds = (rest * 1'000'000'000 + baud - 1) / baud;
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
}

std::size_t PieceBytes(std::uint32_t baud) { return std::max<std::size_t>(1, baud / 10 / 500); }

LineClock::TimePoint LineClock::Carry(std::size_t bytes, TimePoint ready) {
  if (ready > Free()) {
    run_start_ = ready;
    run_bytes_ = 0;
  }
  run_bytes_ += bytes;
  return Free();
}

}  // namespace emulator
