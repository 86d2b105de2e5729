// The coordinator that makes every register hold its desired states
// (store/DesiredRecords.h), whenever it comes back: on its own thread, woken
// by the hub's job news (Listener) and, each tick, looking at each
// register's lane and reach. Its decisions are Convergence's; what it does
// is the host's (DesiredHost): an attempt is the kind's sync apply with the
// desired state as its input, submitted in the name of "desired", one per
// register at a time and only while the register has no other job queued or
// running. A drift scan (every `drift_scan`, for a converged or drifted
// state, on an idle lane) is the kind's drift check when the last list
// applied is the desired state, else a preview of the desired state on a
// whole read: either compares the register with the state held here. A
// drift check a caller posts feeds the state too, when it compared with
// the same list.
//
// Everything is in the journal before it is acted on: the attempt is
// marked before its submit and its job recorded after, so that a later life
// finds the job (or, with none made, takes the attempt as interrupted);
// at start every desired state is resumed where it was, a job the earlier
// life left running ending as `interrupted` (an attempt that may pass).
// The observers hear each change of a state (DesiredNews), after its
// commit and outside every lock of the coordinator's.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desired/Convergence.h"
#include "store/AuditTrail.h"
#include "store/DesiredRecords.h"
#include "store/Journal.h"

namespace varkel::hub {

// A change of a desired state's `state`: `from` is "" for a new one, `to`
// "discarded" for one deleted.
struct DesiredNews {
  std::string register_id, kind;
  long long version = 0;
  std::string from, to, reason;
};

// A job as the coordinator sees it.
struct DesiredJob {
  JobState state = JobState::kQueued;
  std::string failure;                    // its kind of failure, when it failed
  nlohmann::json result;                  // a procedure's result, kept even when it failed
  nlohmann::json failure_body = nullptr;  // {"kind", "message", "errors"} when it failed
};

// A register's lane as the coordinator sees it.
struct DesiredLane {
  bool idle = true;  // no job queued or running
  std::optional<bool> reachable;
};

// What the coordinator needs of the hub; a fake stands in for it in tests.
class DesiredHost {
 public:
  virtual ~DesiredHost() = default;
  // Queues the record's apply on its register; the job's id. Throws Refused.
  virtual std::string SubmitApply(const DesiredRecord& record) = 0;
  // Queues a whole read comparing the register with the record: the drift
  // check (`drift_check`: the last list applied is the record's), else a
  // preview of the record's body read whole. The job's id. Throws Refused.
  virtual std::string SubmitScan(const DesiredRecord& record, bool drift_check) = 0;
  // The job now; nothing for one the hub does not know (or has forgotten).
  virtual std::optional<DesiredJob> JobOf(const std::string& job_id) = 0;
  // Cancels the job if it has not started yet; false when it has.
  virtual bool Cancel(const std::string& job_id) = 0;
  // The job of the record's role (an apply or a scan of its kind, by
  // "desired") made at or after `record.marked`, if any.
  virtual std::optional<std::string> JobFor(const DesiredRecord& record) = 0;
  // Nothing for a register the hub does not have.
  virtual std::optional<DesiredLane> LaneOf(const std::string& register_id) = 0;
};

class Reconciler {
 public:
  struct Options {
    std::chrono::hours drift_scan{24};  // 0: never
    std::chrono::milliseconds tick{1000};
    std::function<Job::Time()> clock = [] { return std::chrono::system_clock::now(); };
  };
  Reconciler(Journal& journal, DesiredHost& host, Options options);
  ~Reconciler();
  Reconciler(const Reconciler&) = delete;
  Reconciler& operator=(const Reconciler&) = delete;

  // Starts the coordinator's thread, once the hub's observers are all in
  // place; until then (and in tests) nothing advances but Pass().
  void Start();
  // Stops the coordinator's thread (what it recorded stays); idempotent.
  void Stop();

  // The desired state of the register's kind: `body` as DesiredFromJson
  // gives it. A new version when it differs from the one held (items,
  // delete_missing, policy), pending; the same again changes nothing. The
  // record as recorded. Throws JournalError.
  DesiredRecord Set(const std::string& register_id, const std::string& kind, const nlohmann::json& body, bool enforce,
                    const std::string& caller);
  std::optional<DesiredRecord> Find(const std::string& register_id, const std::string& kind);
  std::vector<DesiredRecord> All();
  // Stops converging (the register keeps what it holds): a queued attempt
  // is cancelled, a running one runs on. False when there was none.
  bool Discard(const std::string& register_id, const std::string& kind);
  // The next attempt now: a failed, drifted or converged state is pending
  // ("new", attempts from 0), a pending one due now; one applying is left
  // as it is. Nothing when there is none.
  std::optional<DesiredRecord> Retry(const std::string& register_id, const std::string& kind);

  // Told of each change of a state. Set before the first change.
  void Observe(std::function<void(const DesiredNews&)> observer);
  // `wake` is called (from any thread) once the record's state or version
  // changes or it is discarded, until Unlisten(ticket).
  std::uint64_t Listen(const std::string& register_id, const std::string& kind, std::function<void()> wake);
  void Unlisten(std::uint64_t ticket);

  // For Hub::Observe: notes a finished drift check (whoever posted it) and
  // wakes the coordinator; never calls into the hub, never waits on it.
  // Safe once the coordinator is gone.
  std::function<void(const JobNews&)> Listener() const;
  // Wakes the coordinator; as safe.
  std::function<void()> Waker() const;

  // One look at every desired state.
  void Pass();

 private:
  struct Noted {
    std::string id, register_id, operation;
  };
  struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
    bool stop = false;
    std::vector<Noted> drift_jobs;  // finished drift checks not yet looked at
    std::vector<Noted> writes;      // finished goods or barcodes writes not yet looked at
  };
  struct Listening {
    std::string register_id, kind;
    std::function<void()> wake;
  };
  // What a change leaves for after the lock: news to tell, listeners to wake.
  struct Told {
    std::vector<DesiredNews> news;
    std::vector<std::pair<std::string, std::string>> woken;
  };
  void Work();
  void Advance(DesiredRecord& record, Told& told);
  void Learn(DesiredRecord& record, Told& told);
  void Act(DesiredRecord& record, DesiredRecord before, DesiredAction act, Told& told);
  void CallersDrift(const Noted& noted, Told& told);
  // A write that is not this state's own attempt: what it verified may no
  // longer hold, so a converged or drifted state is read again.
  void OthersWrite(const Noted& noted);
  void ScanEnded(DesiredRecord& record, const DesiredJob& job, const std::string& job_id, Job::Time now,
                 const DesiredRecord& before, Told& told);
  // Saves the record (with the audit row, if any, in the same commit),
  // noting what changed since `before`.
  void Save(const DesiredRecord& before, const DesiredRecord& record, Told& told, const AuditRow* audit = nullptr);
  void Apply(DesiredRecord& record, const Decision& decision, Job::Time now) const;
  void Tell(const Told& told);
  std::optional<PendingCounts> KnownPending(const std::string& register_id, const std::string& kind,
                                            const nlohmann::json& body);
  bool AppliedIsOurs(const DesiredRecord& record);

  Journal& journal_;
  DesiredHost& host_;
  Options options_;
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::mutex work_;  // one change at a time: a pass, a Set, a Discard, a Retry
  // Each desired state's register's reach at its last look in this life.
  std::map<std::string, std::optional<bool>> reach_;
  // The states to read again at their lane's next idle look, by register
  // and kind (as reach_'s keys), after another's write.
  std::set<std::string> recheck_;
  std::mutex observers_mutex_;
  std::vector<std::function<void(const DesiredNews&)>> observers_;
  std::mutex listening_mutex_;
  std::map<std::uint64_t, Listening> listening_;
  std::uint64_t next_ticket_ = 1;
  std::thread worker_;
};

// The counts of a sync's result's difference (zeros when it has none).
PendingCounts PendingOf(const nlohmann::json& result);

}  // namespace varkel::hub
