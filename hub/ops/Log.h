// The hub's log, for the operator: a line for each job change (queued,
// running, finished: the job, its register and operation, and for a failed
// one its kind of failure and the register's first error), for each request
// answered with a status of 400 or more (method, path without the query,
// status, error code, the caller's address; never a header or a body), and
// for the hub's start and stop. Lines go where the system wants them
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
};

class Log {
 public:
  // Throws std::runtime_error when the place has a file that cannot be
  // opened.
  explicit Log(LogOptions options);

  void Note(LogLevel level, const std::string& message);
  void Job(const JobNews& news);
  void Refused(const RefusalNews& news);

 private:
  void Write(const LogRecord& record);

  LogOptions options_;
  std::mutex mutex_;
  std::unique_ptr<RotatingFile> file_;
};

}  // namespace varkel::hub
