// The registers and their queues. Each register has one worker that runs its
// commands one at a time, in the order they came; registers run in parallel,
// so a slow upload on one never delays another. A register's queue is
// bounded: a command that finds it full is refused at once. Finished jobs
// are kept for their callers, the oldest forgotten first once more than
// `kept_jobs` are kept or together they hold more than `kept_bytes`; the
// newest finished job is always kept, whatever it holds, so that its caller
// can fetch it. Queued and running jobs are never forgotten.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Job.h"
#include "Settings.h"
#include "ToolRun.h"

namespace varkel::hub {

class Hub {
 public:
  explicit Hub(Settings settings);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  const Settings& Config() const { return settings_; }

  // Queues `command` for the register; the job's resource. Throws HubError:
  // 404 for an unknown register, 429 when its queue is full, 503 while the
  // hub is stopping.
  nlohmann::json Submit(const std::string& register_id, const Command& command, ToolRequest request, size_t lines = 0);

  // The job's resource, or nothing for an unknown (or forgotten) job. With a
  // wait, returns as soon as the job has finished or the wait is over.
  std::optional<nlohmann::json> JobJson(const std::string& id,
                                        std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // A finished read-out's exchange file, byte for byte.
  std::optional<std::string> ExchangeFile(const std::string& id);

  // The jobs the hub still knows, newest first, at most `limit`; only the
  // register's when `register_id` is not empty.
  nlohmann::json RecentJobs(size_t limit, const std::string& register_id);

  nlohmann::json Registers();
  std::optional<nlohmann::json> RegisterJson(const std::string& id);

  // Called with the id of each job that has just finished (a waiting caller
  // hears of it so), outside the hub's lock. Set before the first Submit().
  void WhenFinished(std::function<void(const std::string& job_id)> callback) { when_finished_ = std::move(callback); }

  // Called with the news of every job change (queued, running, finished),
  // in the order of the changes, outside the hub's lock; it must not call
  // back into the hub. Set before the first Submit().
  void Observe(std::function<void(const JobNews&)> observer) { observers_.push_back(std::move(observer)); }

  // Takes no more commands and fails every queued one at once (`cancelled`);
  // the running ones go on. Idempotent.
  void StopTaking();
  // StopTaking(), then gives the running commands up to `grace` to finish,
  // then stops them (they fail). Idempotent.
  void Shutdown(std::chrono::milliseconds grace);

 private:
  // A register's last finished command, as its resource shows it; the job
  // itself may be forgotten sooner.
  struct LastRun {
    std::string job;
    int command = 0;
    std::string operation;
    JobState outcome = JobState::kFailed;
    Job::Time finished{};
  };
  struct Lane {
    RegisterSettings settings;
    std::deque<std::shared_ptr<Job>> queue;
    std::shared_ptr<Job> running;
    std::optional<LastRun> last;
    std::thread worker;
  };
  struct Kept {
    std::string id;
    size_t bytes;
  };

  void Work(Lane& lane);
  nlohmann::json LaneJson(const Lane& lane) const;           // under mutex_
  size_t QueuePosition(const Job& job) const;                // under mutex_
  void Finish(Lane& lane, const std::shared_ptr<Job>& job);  // under mutex_
  std::string NewId();
  void Announce(std::unique_lock<std::mutex>& lock, const std::string& job_id);
  // Tells the observers; takes the hub's lock off while they run.
  void Tell(std::unique_lock<std::mutex>& lock, const JobNews& news);

  Settings settings_;
  ToolRunner runner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::map<std::string, Lane*> by_id_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  std::deque<Kept> kept_;  // finished jobs, oldest first
  size_t kept_bytes_ = 0;  // what they hold together
  bool stopping_ = false;
  std::atomic<bool> stop_running_{false};
  uint64_t next_job_ = 1;
  std::string id_prefix_;
  std::function<void(const std::string&)> when_finished_;
  std::vector<std::function<void(const JobNews&)>> observers_;
  std::mutex tell_mutex_;  // keeps the observers' news in order
};

}  // namespace varkel::hub
