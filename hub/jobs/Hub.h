// The registers and their queues. Each register has one worker that runs its
// commands one at a time, in the order they came; registers run in parallel,
// so a slow upload on one never delays another. A register's queue is
// bounded: a command that finds it full is refused at once.
//
// Every job is in the journal (Journal.h) before anyone hears of it, and so
// is each of its changes: a job is committed before Submit returns, its
// start before the tool runs, its end before an observer, a waiter or
// JobJson hears of it. Finished jobs live on disk, not in memory, and are
// kept for their callers, the oldest forgotten first once more than
// `kept_jobs` are kept, their files hold more than `kept_bytes`, or they
// are older than `keep_days`; the newest finished job is always kept, so
// that its caller can fetch it. Queued and running jobs are never forgotten,
// nor a job of a running rollout. The snapshots go with their jobs (unless a
// kept rollout names them), the audit trail past `kept_audit_rows`, ended
// rollouts past `kept_rollouts` (and by `keep_days` and `kept_bytes`).
//
// A new life of the hub on the same journal keeps the earlier one's word:
// finished jobs answer as before, queued ones run in their order, and one
// that was running fails as `interrupted` (never run again: it may have
// been partly applied), with the ERROR.PSN its run left, if any.
//
// An idle LAN register is probed for reachability every `probe_seconds` by
// its own worker, so that a probe and a command of it never overlap: a
// command that comes during a probe waits for it (at most the register's
// time-out).
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/AuditTrail.h"
#include "model/Job.h"
#include "store/Journal.h"
#include "jobs/Reachability.h"
#include "jobs/RunProgress.h"
#include "base/Settings.h"
#include "tool/ToolRun.h"

namespace asio {
class thread_pool;
}

namespace varkel::hub {

class Hub {
 public:
  explicit Hub(Settings settings);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  const Settings& Config() const { return settings_; }

  // Queues `command` for the register; the job's resource. Throws Refused:
  // `unknown_register`, `queue_full` when its queue is full, `stopping`
  // while the hub is stopping, or `journal_unavailable` when the journal
  // cannot record the job (then nothing runs).
  nlohmann::json Submit(const std::string& register_id, const Command& command, ToolRequest request, size_t lines = 0);

  // As Submit, with an idempotency key: a key already held by a job with
  // the same request gives that job (`repeated`) and queues nothing; with
  // another request it throws Refused `idempotency_key_reused`. One
  // key never makes two jobs, however many callers bring it at once.
  // `origin` names who asked and the rollout the job is part of.
  struct Submitted {
    nlohmann::json job;
    bool repeated = false;
  };
  struct Origin {
    std::string caller;
    std::string rollout;
  };
  Submitted Submit(const std::string& register_id, const Command& command, ToolRequest request, size_t lines,
                   const std::optional<StoredKey>& key, const Origin& origin = {});

  // Fails a job that is still queued as `cancelled`, recorded before anyone
  // hears of it, with `why` as its message; false when it is not queued (it
  // has started, or ended, or is unknown) or its end cannot be recorded now:
  // then it stays as it was.
  bool CancelQueued(const std::string& id, const std::string& why);

  // The newest jobs, newest first, of one register or (empty) of all.
  nlohmann::json RecentJobs(size_t limit, const std::string& register_id);

  // The journal, for the records kept beside the jobs (snapshots, desired
  // states): through its own Write and Read only.
  Journal& Records() { return *journal_; }

  // Whether a write to the journal works now, or why not (Journal::Fault,
  // which writes nothing while the journal's writes work); and what the
  // journal and the kept jobs' files take on disk.
  bool JournalWritable();
  std::string JournalFault();
  std::uint64_t JournalBytes();

  // The job as it is now, queued, running or as the journal keeps it;
  // nothing for an unknown or forgotten one. Throws Refused
  // `journal_unavailable` when the journal cannot be read.
  std::optional<Job> JobNow(const std::string& id);
  // The job's resource, or nothing for an unknown (or forgotten) job. With a
  // wait, returns as soon as the job has finished or the wait is over.
  std::optional<nlohmann::json> JobJson(const std::string& id,
                                        std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // A finished read-out's exchange file, byte for byte.
  std::optional<std::string> ExchangeFile(const std::string& id);

  // The audit trail's rows the query asks for, oldest first.
  std::vector<AuditRow> Audit(const AuditQuery& query);

  nlohmann::json Registers();
  std::optional<nlohmann::json> RegisterJson(const std::string& id);
  // Whether the register has a job queued or running, and what is known of
  // its reach; nothing for a register the hub does not have.
  struct LaneNow {
    bool busy = false;
    Reachability reachability;
  };
  std::optional<LaneNow> LaneOf(const std::string& register_id);

  // Called with the id of each job that has just finished (a waiting caller
  // hears of it so), and, once the hub stops, of each job it leaves queued,
  // outside the hub's lock. Set before the first Submit().
  void WhenFinished(std::function<void(const std::string& job_id)> callback) { when_finished_ = std::move(callback); }

  // Called with the news of every job change (queued, running, finished),
  // in the order of the changes, outside the hub's lock; it must not call
  // back into the hub. Set before the first Submit().
  void Observe(std::function<void(const JobNews&)> observer) { observers_.push_back(std::move(observer)); }

  // Takes no more commands and starts no queued one: those stay queued in
  // the journal for the next life. The running ones go on. Idempotent.
  void StopTaking();
  // StopTaking(), then gives the running commands up to `grace` to finish,
  // then stops them (they fail, recorded). Idempotent.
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
    // The running job's run, as far as it has come: the last run's while a
    // job of several runs is between them.
    std::shared_ptr<RunProgress> progress;
    std::optional<LastRun> last;
    Reachability reachability;
    std::thread worker;
    // Beside the worker, for the run directory's file work that can go on
    // while the worker waits for the journal's commit: laid out during the
    // start's, removed during the end's.
    std::unique_ptr<asio::thread_pool> side;
  };
  // A tool job's run, as its directory is being laid out on the lane's side.
  struct LaidRun {
    ToolRequest request;
    std::future<RunFolder> folder;
  };
  void Work(Lane& lane);
  // The job's run: one tool run in the directory laid out for it, or its
  // command's procedure; outside mutex_. The tool's directory is given
  // back, its outcome read, for the caller to remove.
  RunFolder Run(Lane& lane, const Job& queued, Job& done, LaidRun& laid);
  ToolOutcome RunLaid(Lane& lane, const Job& queued, LaidRun& laid, RunFolder& folder);
  // `step`: the run's number within the job's procedure.
  ToolOutcome RunTool(Lane& lane, const Job& queued, int step, ToolRequest request);
  // Makes the run in `folder` the lane's progress; outside mutex_.
  void Follow(Lane& lane, const Job& queued, int step, const ToolRequest& request, const RunFolder& folder);
  // The running job's progress, to be read outside mutex_ (under it).
  std::shared_ptr<RunProgress> ProgressOf(const Job& job) const;
  // The request as the tool is given it for the lane's register.
  ToolRequest ForTool(const Lane& lane, const std::string& job_id, ToolRequest request) const;
  // Probes the lane's register; under mutex_, which it lets go meanwhile.
  void Probe(Lane& lane, std::unique_lock<std::mutex>& lock);
  nlohmann::json LaneJson(const Lane& lane) const;           // under mutex_
  size_t QueuePosition(const Job& job) const;                // under mutex_
  void Finish(Lane& lane, const std::shared_ptr<Job>& job);  // under mutex_
  // Forgets what is past the journal's bounds, after the job `ended` (none:
  // at start). Throws JournalError.
  void Forget(const Job* ended, Job::Time now);
  // Takes up what the journal's earlier life left: before the runner
  // removes that life's run directories.
  void Recover();
  // Records the job's end, trying again while the journal refuses; false
  // when the hub stopped the runs first (the job stays running on record).
  bool RecordEnd(const Job& job);
  nlohmann::json ResourceOf(const std::string& id);  // under mutex_; null when unknown
  void Announce(std::unique_lock<std::mutex>& lock, const std::string& job_id);
  // Tells the observers; takes the hub's lock off while they run.
  void Tell(std::unique_lock<std::mutex>& lock, const JobNews& news);

  Settings settings_;
  std::unique_ptr<Journal> journal_;
  std::unique_ptr<ToolRunner> runner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::map<std::string, Lane*> by_id_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;  // the queued and running ones
  bool stopping_ = false;
  std::atomic<bool> stop_running_{false};
  std::atomic<bool> stop_probing_{false};
  std::function<void(const std::string&)> when_finished_;
  std::vector<std::function<void(const JobNews&)>> observers_;
  std::mutex tell_mutex_;  // keeps the observers' news in order
};

}  // namespace varkel::hub
