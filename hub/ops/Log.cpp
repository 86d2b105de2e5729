#include "ops/Log.h"

#include <cstdio>

namespace varkel::hub {
namespace {

void ToStandardError(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The hub's own faults and the install's are errors; a register's refusal,
// silence or absence, and a stop, are warnings.
LogLevel JobLevel(const JobNews& news) {
  if (news.state != JobState::kFailed) return LogLevel::kInfo;
  if (news.failure == FailureKind::kToolFailed || news.failure == FailureKind::kSettings) return LogLevel::kError;
  return LogLevel::kWarning;
}

// A caller's mistake is a notice; the hub turning callers away is a warning,
// its own fault an error.
LogLevel RefusalLevel(int status) {
  if (status == 500) return LogLevel::kError;
  if (status >= 500 && status != 501) return LogLevel::kWarning;
  return LogLevel::kNotice;
}

}  // namespace

Log::Log(LogOptions options) : options_(std::move(options)), limit_(options_.refusals) {
  if (options_.place.file) {
    file_ = std::make_unique<RotatingFile>(options_.folder / "varkel-hub.log", options_.max_bytes, options_.files);
  }
  if (!options_.standard_error) options_.standard_error = &ToStandardError;
  if (!options_.clock) options_.clock = &std::chrono::system_clock::now;
}

Log::~Log() {
  try {
    std::lock_guard lock(mutex_);
    TellSuppressed(limit_.All(), options_.clock());
  } catch (...) {
    // Nowhere left to say so.
  }
}

void Log::Note(LogLevel level, const std::string& message) { Write({level, {{"event", "hub"}, {"msg", message}}}); }

void Log::Job(const JobNews& news) {
  LogRecord record{JobLevel(news),
                   {{"event", "job"},
                    {"job", news.id},
                    {"register", news.register_id},
                    {"operation", news.operation},
                    {"command", news.command},
                    {"state", StateName(news.state)}}};
  if (news.state == JobState::kSucceeded || news.state == JobState::kFailed) {
    record.fields.push_back({"run_ms", static_cast<long long>(news.run_time.count())});
  }
  if (news.failure) {
    record.fields.push_back({"failure", KindName(*news.failure)});
    record.fields.push_back({"failure_message", news.failure_message});
  }
  if (news.first_error_code) {
    record.fields.push_back({"error_code", *news.first_error_code});
    record.fields.push_back({"error", news.first_error_description});
  }
  Write(record);
}

void Log::Refused(const RefusalNews& news) {
  LogRecord record{RefusalLevel(news.status), {{"event", "request"}}};
  const auto add = [&](const char* key, const std::string& value) {
    if (!value.empty()) record.fields.push_back({key, value});
  };
  add("method", news.method);
  add("path", news.path);
  record.fields.push_back({"status", news.status});
  add("code", news.code);
  add("address", news.address);
  Write(record, &news.address);
}

// A register that will not take its list, or was changed behind the hub's
// back, wants someone to look; the rest is the hub doing its work.
void Log::Desired(const std::string& register_id, const std::string& kind, long long version, const std::string& from,
                  const std::string& to, const std::string& reason) {
  LogRecord record{to == "failed" || to == "drifted" ? LogLevel::kWarning : LogLevel::kInfo,
                   {{"event", "desired"}, {"register", register_id}, {"kind", kind}, {"version", version}}};
  if (!from.empty()) record.fields.push_back({"from", from});
  record.fields.push_back({"state", to});
  if (!reason.empty()) record.fields.push_back({"reason", reason});
  Write(record);
}

void Log::Write(const LogRecord& record, const std::string* refusal) {
  try {
    const auto now = options_.clock();
    std::lock_guard lock(mutex_);
    TellSuppressed(limit_.Ended(now), now);
    if (refusal != nullptr && !limit_.Admit(*refusal, record.level)) return;
    WriteLocked(record, now);
  } catch (...) {
    // Nowhere left to say so.
  }
}

void Log::TellSuppressed(const std::vector<Suppressed>& counts, std::chrono::system_clock::time_point now) {
  for (const Suppressed& s : counts) {
    WriteLocked({s.level, {{"event", "requests_suppressed"}, {"address", s.address}, {"suppressed", s.count}}}, now);
  }
}

void Log::WriteLocked(const LogRecord& record, std::chrono::system_clock::time_point now) {
  try {
    if (options_.place.standard_error) {
      options_.standard_error(FormatLine(record, {options_.format, options_.place.journal}, now));
    }
    // The journal's prefix is for standard error alone.
    if (file_) file_->Write(FormatLine(record, {options_.format, false}, now));
  } catch (...) {
    // Nowhere left to say so.
  }
}

}  // namespace varkel::hub
