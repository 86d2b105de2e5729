// How many refusal lines the log writes for one caller: a flood of refused
// requests must not fill the disk. Time is cut into windows of a fixed
// length; each caller address has at most `lines` refusal lines a window,
// and the rest are counted, to be told in one line each (the address, the
// count, the worst level among them) once their window has ended. The
// addresses a window keeps apart are bounded too: beyond `addresses`, the
// rest share one count, as "others". Nothing here reads a clock: the time
// is given, so that tests move it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "ops/LogLine.h"

namespace varkel::hub {

struct RefusalLimits {
  size_t lines = 20;        // a window, for each address
  size_t addresses = 1024;  // kept apart in one window
  std::chrono::seconds window{60};
};

// The refusals of one address left out of a window that has ended.
struct Suppressed {
  std::string address;  // "others" for the addresses beyond the bound
  long long count = 0;
  LogLevel level = LogLevel::kNotice;  // the worst of them
};

class RefusalLimit {
 public:
  using Time = std::chrono::system_clock::time_point;
  explicit RefusalLimit(RefusalLimits limits = {});

  // The counts of the window that ended before `now`, if one has; nothing
  // while the window goes on. Asked before each line, and at the end.
  std::vector<Suppressed> Ended(Time now);
  // Whatever is counted, window ended or not (at the log's end).
  std::vector<Suppressed> All();
  // Whether a refusal of `address` at `level` is written; counted when not.
  bool Admit(const std::string& address, LogLevel level);

  static constexpr const char* kOthers = "others";

 private:
  struct Count {
    size_t written = 0;
    long long suppressed = 0;
    LogLevel level = LogLevel::kNotice;
  };

  RefusalLimits limits_;
  long long window_ = -1;                          // the current window's number since the epoch
  std::unordered_map<std::string, Count> counts_;  // at most limits_.addresses
  Count others_;
};

}  // namespace varkel::hub
