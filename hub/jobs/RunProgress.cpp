#include "jobs/RunProgress.h"

#include <array>
#include <fstream>
#include <utility>

#include "exchange/Records.h"

namespace varkel::hub {

using nlohmann::json;

namespace {

// What each of the tool's commands counts. The uploads' kinds are the
// first request of a line: a write, or the read that checks an item before
// its delete (the delete itself follows that read within the same line).
struct CommandMeasure {
  const char* code;
  const char* operation;
  const char* unit;
  std::vector<std::string> kinds;
  bool answers;
  bool estimable;
};

const std::vector<CommandMeasure>& Measures() {
  static const std::vector<CommandMeasure> measures = {
      {"1", "goods-upload", "lines", {"PLUIns", "PLURead"}, false, false},
      {"2", "sales", "items", {"PLUStatRead"}, true, false},
      {"3", "price-list", "items", {"PLURead"}, true, true},
      {"9", "packaging-sales", "items", {"PackStatRead"}, true, false},
      // After the price list's walk, one read of barcodes an item.
      {"11", "barcodes-read", "items", {"BarcodeRead"}, false, true},
      {"12", "barcodes-upload", "lines", {"BarcodeIns", "BarcodeRead"}, false, false},
      {"14", "barcodes-delete-item", "items", {"BarcodeDelAllForPLU"}, false, false},
      {"15", "barcodes-delete-all", "items", {"BarcodeDelAllForPLU"}, false, true},
      {"16", "packaging-upload", "lines", {"PackIns", "PackRead"}, false, false},
  };
  return measures;
}

// The next word of `text` (up to a space), taken off it.
std::string_view Word(std::string_view& text) {
  const size_t end = text.find(' ');
  const std::string_view word = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return word;
}

}  // namespace

ProgressMeasure MeasureOf(const ToolRequest& request) {
  ProgressMeasure measure;
  if (request.reader) {
    // Each listed item is looked for first, whatever the kind read.
    measure.operation = "read-by-number";
    measure.unit = "items";
    measure.kinds = {"PLURead"};
    if (request.list) measure.total = CountLines(*request.list);
    return measure;
  }
  if (request.arguments.empty()) return measure;
  for (const CommandMeasure& m : Measures()) {
    if (request.arguments[0] != m.code) continue;
    measure.operation = m.operation;
    measure.unit = m.unit;
    measure.kinds = m.kinds;
    measure.answers = m.answers;
    measure.estimable = m.estimable;
    if (m.code == std::string_view("14")) measure.total = 1;
    if (measure.unit == "lines" && request.input) measure.total = CountLines(*request.input);
  }
  return measure;
}

void RequestCount::Feed(std::string_view bytes) {
  for (;;) {
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    if (partial_.empty()) {
      Line(bytes.substr(0, end));
    } else {
      partial_.append(bytes.substr(0, end));
      Line(partial_);
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
}

void RequestCount::Line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view stamp = Word(line);
  if (stamp.empty() || line.empty()) return;
  heard_ = true;
  const std::string_view what = Word(line);
  std::string_view kind;
  if (what == "start" && !measure_.answers) {
    kind = Word(line);
    if (!line.empty()) return;
  } else if (what == "answer" && measure_.answers) {
    Word(line);  // the request's id
    kind = Word(line);
    if (Word(line) != "status" || line != "0") return;
  } else {
    return;
  }
  for (const std::string& counted : measure_.kinds) {
    if (kind == counted) {
      ++counted_;
      return;
    }
  }
}

RunProgress::RunProgress(std::filesystem::path log, ProgressMeasure measure, Job::Time job_started, int step,
                         std::chrono::milliseconds interval, std::string why)
    : log_(std::move(log)),
      job_started_(job_started),
      step_(step),
      interval_(interval),
      why_(std::move(why)),
      count_(std::move(measure)) {}

void RunProgress::ReadOn() {
  std::ifstream in(log_, std::ios::binary);
  if (!in) return;  // not made yet, or by libraries that keep none
  in.seekg(static_cast<std::streamoff>(offset_));
  std::array<char, 64 * 1024> buffer;
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    const auto got = static_cast<size_t>(in.gcount());
    count_.Feed(std::string_view(buffer.data(), got));
    offset_ += got;
  }
}

json RunProgress::Now() {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (!log_.empty() && (!last_read_ || now - *last_read_ >= interval_)) {
    ReadOn();
    last_read_ = now;
  }
  const ProgressMeasure& measure = count_.Measure();
  json j = {
      {"known", false},
      {"unit", nullptr},
      {"done", nullptr},
      {"total", nullptr},
      {"estimated", false},
      {"elapsed_ms",
       std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - job_started_).count()},
      {"step", step_ > 0 ? json(step_) : json(nullptr)},
      {"step_operation", step_ > 0 && !measure.operation.empty() ? json(measure.operation) : json(nullptr)},
      {"reason", nullptr}};
  if (!why_.empty()) {
    j["reason"] = why_;
  } else if (measure.unit.empty()) {
    j["reason"] = "this run's progress is not counted";
  } else if (!count_.Heard()) {
    j["reason"] =
        "the device libraries have logged no request yet: they are not this tool's own, or the link is not open yet";
  } else {
    const size_t done = count_.Counted();
    j["known"] = true;
    j["unit"] = measure.unit;
    j["done"] = done;
    // An estimate that the count has passed says nothing any more.
    if (measure.total && !(measure.estimated && done > *measure.total)) {
      j["total"] = *measure.total;
      j["estimated"] = measure.estimated;
    }
  }
  return j;
}

}  // namespace varkel::hub
