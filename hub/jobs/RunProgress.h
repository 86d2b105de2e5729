// How far a running tool run has come, where that can be known. Nothing of
// the tool is changed for it: our device libraries append a line for every
// request they start and every answer they get to the file that
// VARKEL_DEVICE_LOG names (device/posnet/DebugLog.h), the hub names one in
// each run's folder (ToolRunner::RequestLog), and the lines are counted.
//
// An upload counts its lines sent: the first request of each line (the
// write, or the read that checks an item before its delete), of the
// upload's line count. A read-out counts its items read: the walk's answers
// with status 0 (the walk's end answers with another), of a total that is
// known for a read by number (its list), estimated for a whole read of
// goods (the register's known state), else unknown. The register maker's
// libraries keep no such log: until our libraries have logged a line, the
// progress says it is not known and why.
//
// The cost is bounded: the log is read only when the progress is asked for,
// at most once per `interval` (the answer in between is the last one), and
// only from where the last read ended.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Job.h"
#include "tool/ToolRun.h"

namespace varkel::hub {

// What a run counts, and of how many.
struct ProgressMeasure {
  std::string operation;           // the run's own ("goods-upload", "read-by-number", ...)
  std::string unit;                // "lines" or "items"; empty: this run is not counted
  std::vector<std::string> kinds;  // the request kinds counted (wire/Message.h's names)
  bool answers = false;            // counts answers with status 0, not starts
  std::optional<size_t> total;
  bool estimated = false;  // `total` is an estimate
  bool estimable = false;  // a whole read of goods: the known state's count is an estimate
};

// The measure of a run of `request` as the hub asks for it (before the
// link's arguments: the command's code first, or the reader's kind).
ProgressMeasure MeasureOf(const ToolRequest& request);

// Counts a request log's lines as they come, in pieces that may end within
// a line: "<seconds>.<ms> start <Kind>" and "<seconds>.<ms> answer <id>
// <Kind> status <n>"; other lines only show that the log is kept.
class RequestCount {
 public:
  explicit RequestCount(ProgressMeasure measure) : measure_(std::move(measure)) {}
  void Feed(std::string_view bytes);
  size_t Counted() const { return counted_; }
  bool Heard() const { return heard_; }  // a whole line of the libraries' own
  const ProgressMeasure& Measure() const { return measure_; }

 private:
  void Line(std::string_view line);

  ProgressMeasure measure_;
  std::string partial_;
  size_t counted_ = 0;
  bool heard_ = false;
};

// One run's progress within its job: the log, read when asked. Safe from
// any thread.
class RunProgress {
 public:
  // `log`: the run's request log; empty when the runs do not keep one of
  // the hub's (`why` says why). `step`: the run's number within a job of
  // several runs, 0 for a job of one run.
  RunProgress(std::filesystem::path log, ProgressMeasure measure, Job::Time job_started, int step,
              std::chrono::milliseconds interval, std::string why = {});

  // {"known", "unit", "done", "total", "estimated", "elapsed_ms", "step",
  // "step_operation", "reason"}.
  nlohmann::json Now();

 private:
  void ReadOn();  // under mutex_

  const std::filesystem::path log_;
  const Job::Time job_started_;
  const int step_;
  const std::chrono::milliseconds interval_;
  const std::string why_;
  std::mutex mutex_;
  RequestCount count_;
  std::uintmax_t offset_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_read_;
};

// How often a run's log is read at most.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

}  // namespace varkel::hub
