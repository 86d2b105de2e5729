// Rollouts across registers: one desired goods list applied register by
// register, the canary first and alone; only once it is applied and
// verified are the rest submitted, all at once, each to its own register's
// queue. After a failure no register is started any more when the rollout
// stops on failure, and never after a canary's failure: those not yet
// submitted are skipped, and so are those whose jobs are still queued
// (cancelled); those already running run on. A register counts as
// succeeded only when its sync job succeeded, which a sync does only once
// it has verified the register; a job the hub interrupted fails its
// register.
//
// Everything a rollout knows is in the journal (RolloutRecords.h), written
// before it acts on it: a register is marked queued before its job is
// submitted, so that a later life finds the job (or its absence) rather
// than submitting a second one, and resumes every running rollout where it
// was. The coordinator works on its own thread; the hub's observers only
// wake it (Waker), so that no observer ever calls back into the hub.
//
// A rollout that sets desired states (`sets_desired`) submits no job of its
// own: in the same waves it sets each register's desired goods state to its
// list, and each part then follows that state: converged is succeeded,
// failed is failed, anything else is pending, however long the register is
// away. The rest wait for the canary to converge. A state discarded or
// replaced by another version before it converged fails its part, which
// can no longer say the register holds the rollout's list.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/DesiredRecords.h"
#include "store/Journal.h"
#include "store/RolloutRecords.h"

namespace varkel::hub {

// A job as the coordinator sees it.
struct RolloutJob {
  JobState state = JobState::kQueued;
  std::string failure;  // its kind of failure, when it failed
  nlohmann::json result;
};

// The job, held by the queues or the journal, as the coordinator sees it:
// every host gives it so.
RolloutJob RolloutJobOf(const Job& job);

// What the coordinator needs of the hub; a fake stands in for it in tests.
class RolloutHost {
 public:
  virtual ~RolloutHost() = default;
  // Queues the sync that applies the rollout's desired state to the
  // register, as part of the rollout; its job's id. Throws Refused when the
  // hub refuses it.
  virtual std::string SubmitApply(const Rollout& rollout, const std::string& register_id) = 0;
  // The job now; nothing for one the hub does not know (or has forgotten).
  // Throws when it cannot tell now.
  virtual std::optional<RolloutJob> JobOf(const std::string& job_id) = 0;
  // The snapshot the job took, found by its job: for a job whose result
  // does not name it (one an earlier hub interrupted).
  virtual std::optional<std::string> SnapshotOf(const std::string& register_id, const std::string& job_id) = 0;
  // Cancels the job if it has not started yet; false when it has.
  virtual bool Cancel(const std::string& job_id) = 0;
  // The job already queued for the rollout on the register, if any.
  virtual std::optional<std::string> JobFor(const std::string& rollout, const std::string& register_id) = 0;
  // Sets the register's desired goods state to the rollout's list, in the
  // rollout's name, keeping the drift policy it had: the same list again
  // makes no new version. The record as set. Throws Refused when the hub
  // refuses it, JournalError when it cannot record it now.
  virtual DesiredRecord SetDesired(const Rollout& rollout, const std::string& register_id) = 0;
  // The register's desired goods state now; nothing when it has none.
  virtual std::optional<DesiredRecord> DesiredOf(const std::string& register_id) = 0;
};

class Rollouts {
 public:
  // Without a thread of its own, nothing advances but Advance() (tests).
  Rollouts(Journal& journal, RolloutHost& host, bool own_thread = true,
           std::chrono::milliseconds tick = std::chrono::seconds(1));
  ~Rollouts();
  Rollouts(const Rollouts&) = delete;
  Rollouts& operator=(const Rollouts&) = delete;

  // Records the rollout (its parts by position, the canary's 0) and sets it
  // going; the rollout as recorded. Throws JournalError when it cannot be.
  Rollout Start(Rollout rollout);
  // As Start, with an idempotency key: a key already held by a rollout with
  // the same request gives that rollout (`repeated`) and starts nothing;
  // with another request it throws Refused `idempotency_key_reused`. The
  // key is looked for and recorded in one write, so one key never makes
  // two rollouts.
  struct Started {
    Rollout rollout;
    bool repeated = false;
  };
  Started Start(Rollout rollout, const StoredKey& key);
  std::optional<Rollout> Find(const std::string& id);
  std::vector<Rollout> Recent(size_t limit);

  // Wakes the coordinator; safe from any thread, at any time, even once the
  // coordinator is gone, and never waits on the hub.
  std::function<void()> Waker() const;

  // One pass over every running rollout: learns how its jobs ended,
  // submits what may start, skips what may not, and ends it when every
  // register has ended.
  void Advance();

 private:
  struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
    bool stop = false;
  };
  void Work();
  void Advance(const std::string& id);
  // Learns the part's job's state; true when the part changed.
  bool Learn(const Rollout& rollout, RolloutPart& part);
  void Submit(const Rollout& rollout, RolloutPart& part);
  // Sets the part's desired state, for a rollout that sets them.
  void SetDesired(const Rollout& rollout, RolloutPart& part);
  // Takes the part's state from its register's desired state; true when the
  // part changed.
  bool Follow(RolloutPart& part, const std::optional<DesiredRecord>& record);
  // Submits what may start and skips what may not; true when a submit was
  // refused for good, which may stop the rest.
  bool Decide(Rollout& rollout);
  void Save(const std::string& rollout, const RolloutPart& part);

  Journal& journal_;
  RolloutHost& host_;
  std::chrono::milliseconds tick_;
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::mutex advancing_;  // one pass at a time
  // Whether a rollout may be running: until a pass finds none, set again by
  // Start, so that a pass with none reads nothing. True at first, so that
  // the first pass resumes what an earlier life left running.
  std::mutex running_mutex_;
  bool any_running_ = true;
  std::thread worker_;
};

// A rollout's state once every register has ended: succeeded when all did,
// stopped when some were skipped, else failed.
RolloutState EndOf(const std::vector<RolloutPart>& parts);

}  // namespace varkel::hub
