// The hub's log, for the operator: a line for each job change (queued,
// running, finished: the job, its register and operation, and for a failed
// one its kind of failure and the register's first error), for each request
// answered with a status of 400 or more (method, path without the query,
// status, error code, the caller's address; never a header or a body), for
// each change of a register's desired state (its kind and version, the
// state it left and the one it took, and why; a warning when it failed or
// drifted), and for the hub's start and stop. Refusal lines are bounded for each caller
// address (RefusalLimit.h): past the bound they are counted, and the count
// told in one line once its window has ended (or when the log ends). A
// field with nothing to say (a request turned away before its method and
// path were read) is left out, never written empty. Lines go where the system wants them
// (platform/LogPlace.h): standard error, the journal, or the rotating file
// varkel-hub.log in the hub's folder. Lines from many threads never mix,
// and writing one never throws: a log that cannot be written does not stop
// a job or an answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "model/Job.h"
#include "ops/LogLine.h"
#include "ops/RefusalLimit.h"
#include "ops/RefusalNews.h"
#include "ops/RotatingFile.h"
#include "platform/LogPlace.h"

namespace varkel::hub {

struct LogOptions {
  LogFormat format = LogFormat::kText;
  platform::LogPlace place;
  std::filesystem::path folder;  // varkel-hub.log's, where the place has a file
  std::uintmax_t max_bytes = 10 * 1024 * 1024;
  unsigned files = 5;  // old files kept beside it
  // Where standard error's lines go; the process's own when not set.
  std::function<void(std::string_view line)> standard_error;
  RefusalLimits refusals;
  // The lines' time, and the refusal windows'; the system's when not set.
  std::function<std::chrono::system_clock::time_point()> clock;
};

class Log {
 public:
  // Throws std::runtime_error when the place has a file that cannot be
  // opened.
  explicit Log(LogOptions options);
  // Tells the refusals still counted.
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void Note(LogLevel level, const std::string& message);
  void Job(const JobNews& news);
  void Refused(const RefusalNews& news);
  // `from` "" for a desired state just set, `reason` "" when the new state
  // has none (converged, applying): each then left out of the line.
  void Desired(const std::string& register_id, const std::string& kind, long long version, const std::string& from,
               const std::string& to, const std::string& reason);

 private:
  // `refusal`: of this caller address, and so bounded.
  void Write(const LogRecord& record, const std::string* refusal = nullptr);
  void WriteLocked(const LogRecord& record, std::chrono::system_clock::time_point now);
  void TellSuppressed(const std::vector<Suppressed>& counts, std::chrono::system_clock::time_point now);

  LogOptions options_;
  std::mutex mutex_;
  std::unique_ptr<RotatingFile> file_;
  RefusalLimit limit_;
};

}  // namespace varkel::hub
