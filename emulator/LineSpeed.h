// The speed of an emulated serial line and the time its bytes take: each
// byte is 10 bits on the wire (start bit, 8 data bits, stop bit), so at BAUD
// a byte takes 10/BAUD s. Pure: no clock is read here; the caller says when
// bytes became ready to go, and is told when the last of them is through.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace emulator {

// The rates a serial port's settings name run from 50 to 4,000,000 baud.
inline constexpr std::uint32_t kMinLineSpeed = 50;
inline constexpr std::uint32_t kMaxLineSpeed = 4'000'000;

// A --line-speed text: decimal digits only (no sign, blank or exponent),
// kMinLineSpeed..kMaxLineSpeed; nullopt otherwise.
std::optional<std::uint32_t> ParseLineSpeed(std::string_view text);

// The time `bytes` bytes take at `baud` (> 0), rounded up to the next
// nanosecond; exact for any count whose time fits the nanoseconds (at
// 50 baud, 46 billion bytes: 292 years).
std::chrono::nanoseconds LineTime(std::uint64_t bytes, std::uint32_t baud);

// How many bytes go across in one piece: about 2 ms of the line's time, at
// least one byte. Smaller pieces follow the line more closely and wake the
// emulator more often.
std::size_t PieceBytes(std::uint32_t baud);

// One direction of the line. The bytes of a run without a pause are timed
// from the run's start, not piece by piece, so waking late for one piece
// never delays the next ones: the deadlines do not drift.
class LineClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit LineClock(std::uint32_t baud) : baud_(baud) {}

  // `bytes` more were ready to go at `ready`; gives when the last of them
  // has gone across. A line still busy then carries them straight after
  // the bytes before; an idle one starts a new run at `ready`.
  TimePoint Carry(std::size_t bytes, TimePoint ready);
  // When the bytes carried so far are through (the line's free from then).
  TimePoint Free() const { return run_start_ + LineTime(run_bytes_, baud_); }

 private:
  std::uint32_t baud_;
  TimePoint run_start_{};
  std::uint64_t run_bytes_ = 0;
};

}  // namespace emulator
