#include "desired/Reconciler.h"

#include "base/Refused.h"
#include "exchange/Records.h"
#include "store/AuditTrail.h"
#include "store/KnownState.h"
#include "store/SyncRecords.h"
#include "sync/BarcodesDiff.h"
#include "sync/GoodsDiff.h"

namespace varkel::hub {
namespace {

using nlohmann::json;
using State = DesiredStateName;

Standing StandingOf(const DesiredRecord& r) { return Standing{r.state, r.reason, r.attempts, r.next_attempt}; }

bool DriftOperation(const std::string& operation) {
  return operation == "goods-drift" || operation == "barcodes-drift";
}

// The operations that write a register's goods or barcodes (a goods
// write may delete items, and the register their barcodes with them).
bool WriteOperation(const std::string& operation) {
  return operation == "goods-upload" || operation == "goods-sync-apply" || operation == "barcodes-upload" ||
         operation == "barcodes-delete-item" || operation == "barcodes-delete-all" ||
         operation == "barcodes-sync-apply";
}

std::string KindOfOperation(const std::string& operation) {
  return operation.rfind("barcodes-", 0) == 0 ? "barcodes" : "goods";
}

// A non-empty difference: anything to add, change or delete.
bool Differs(const PendingCounts& counts) { return counts.add + counts.change + counts.del > 0; }

// The body without what only a sync request carries: the items and
// delete_missing, as the last applied list keeps them.
json Wanted(const json& body, const std::string& kind) {
  return {{kind, body.value(kind, json::array())}, {"delete_missing", body.value("delete_missing", false)}};
}

}  // namespace

PendingCounts PendingOf(const json& result) {
  PendingCounts counts;
  if (!result.is_object() || !result.contains("difference") || !result["difference"].is_object()) return counts;
  const json& c = result["difference"].value("counts", json::object());
  const auto get = [&](const char* key) {
    return c.contains(key) && c[key].is_number_integer() ? c[key].get<long long>() : 0LL;
  };
  counts.add = get("add");
  counts.change = get("change");
  counts.del = get("delete");
  return counts;
}

Reconciler::Reconciler(Journal& journal, DesiredHost& host, Options options)
    : journal_(journal), host_(host), options_(std::move(options)) {}

void Reconciler::Start() {
  if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
}

Reconciler::~Reconciler() { Stop(); }

void Reconciler::Stop() {
  {
    std::lock_guard lock(signal_->mutex);
    signal_->stop = true;
  }
  signal_->changed.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::function<void()> Reconciler::Waker() const {
  return [signal = signal_] {
    {
      std::lock_guard lock(signal->mutex);
      signal->woken = true;
    }
    signal->changed.notify_all();
  };
}

std::function<void(const JobNews&)> Reconciler::Listener() const {
  return [signal = signal_](const JobNews& news) {
    if (news.state == JobState::kQueued) return;
    {
      std::lock_guard lock(signal->mutex);
      signal->woken = true;
      if (news.state == JobState::kSucceeded && DriftOperation(news.operation)) {
        signal->drift_jobs.push_back({news.id, news.register_id, news.operation});
      }
      // A failed write may have written some of its lines.
      if (news.state != JobState::kRunning && WriteOperation(news.operation)) {
        signal->writes.push_back({news.id, news.register_id, news.operation});
      }
    }
    signal->changed.notify_all();
  };
}

void Reconciler::Work() {
  // At once: what an earlier life left is resumed at the start.
  Pass();
  for (;;) {
    {
      std::unique_lock lock(signal_->mutex);
      // The tick takes up what no news brings: a back-off over, a register
      // seen again by its probe, a scan due.
      signal_->changed.wait_for(lock, options_.tick, [&] { return signal_->woken || signal_->stop; });
      if (signal_->stop) return;
      signal_->woken = false;
    }
    Pass();
  }
}

void Reconciler::Observe(std::function<void(const DesiredNews&)> observer) {
  std::lock_guard lock(observers_mutex_);
  observers_.push_back(std::move(observer));
}

std::uint64_t Reconciler::Listen(const std::string& register_id, const std::string& kind, std::function<void()> wake) {
  std::lock_guard lock(listening_mutex_);
  const std::uint64_t ticket = next_ticket_++;
  listening_[ticket] = Listening{register_id, kind, std::move(wake)};
  return ticket;
}

void Reconciler::Unlisten(std::uint64_t ticket) {
  std::lock_guard lock(listening_mutex_);
  listening_.erase(ticket);
}

void Reconciler::Tell(const Told& told) {
  if (!told.news.empty()) {
    std::lock_guard lock(observers_mutex_);
    for (const DesiredNews& news : told.news) {
      for (const auto& observer : observers_) observer(news);
    }
  }
  if (told.woken.empty()) return;
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(listening_mutex_);
    for (const auto& [ticket, l] : listening_) {
      for (const auto& [id, kind] : told.woken) {
        if (l.register_id == id && l.kind == kind) {
          wakes.push_back(l.wake);
          break;
        }
      }
    }
  }
  for (const auto& wake : wakes) wake();
}

void Reconciler::Save(const DesiredRecord& before, const DesiredRecord& record, Told& told, const AuditRow* audit) {
  journal_.Write([&] {
    SaveDesired(journal_, record);
    if (audit != nullptr) AppendAudit(journal_, {*audit});
  });
  const bool new_state = before.version == 0 || before.state != record.state;
  if (new_state) {
    told.news.push_back({record.register_id, record.kind, record.version,
                         before.version == 0 ? "" : NameOf(before.state), NameOf(record.state), record.reason});
  }
  if (new_state || before.version != record.version) told.woken.emplace_back(record.register_id, record.kind);
}

void Reconciler::Apply(DesiredRecord& record, const Decision& decision, Job::Time now) const {
  if (decision.next.state != record.state) record.since = now;
  record.state = decision.next.state;
  record.reason = decision.next.reason;
  record.attempts = decision.next.attempts;
  record.next_attempt = decision.next.next_attempt;
  if (decision.verified) {
    record.last_verified = now;
    record.pending = PendingCounts{};
  }
  if (record.state != State::kFailed) record.failure = nullptr;
  if (record.state != State::kDrifted) record.difference = nullptr;
}

std::optional<PendingCounts> Reconciler::KnownPending(const std::string& register_id, const std::string& kind,
                                                      const json& body) {
  const auto known = LoadKnown(journal_, register_id, kind);
  if (!known) return std::nullopt;  // not zeros: the hub cannot tell
  const std::string file = FileOf(known->lines);
  const bool delete_missing = body.value("delete_missing", false);
  if (kind == "barcodes") {
    const json counts = DiffBarcodes(body.value(kind, json::array()), BarcodeItems(file), delete_missing).ToJson();
    return PendingOf({{"difference", counts}});
  }
  const auto applied = AppliedWholeQuantities(journal_, register_id);
  const json counts =
      DiffGoods(body.value(kind, json::array()), PriceListItems(file), delete_missing, &applied).ToJson();
  return PendingOf({{"difference", counts}});
}

bool Reconciler::AppliedIsOurs(const DesiredRecord& record) {
  const auto applied = DesiredState(journal_, record.register_id, record.kind);
  return applied && Wanted(*applied, record.kind) == Wanted(record.body, record.kind);
}

DesiredRecord Reconciler::Set(const std::string& register_id, const std::string& kind, const json& body, bool enforce,
                              const std::string& caller) {
  // Counted before the lock: what differs from what the hub last read.
  const std::optional<PendingCounts> pending = KnownPending(register_id, kind, body);
  Told told;
  DesiredRecord record;
  {
    std::lock_guard lock(work_);
    std::optional<DesiredRecord> held;
    journal_.Read([&] { held = FindDesired(journal_, register_id, kind); });
    DesiredRecord wanted;
    wanted.body = Wanted(body, kind);
    wanted.enforce = enforce;
    if (held && held->SameWanted(wanted)) return *held;
    const Job::Time now = options_.clock();
    const DesiredRecord before = held.value_or(DesiredRecord{});
    record = before;
    record.register_id = register_id;
    record.kind = kind;
    record.version = before.version + 1;
    record.body = wanted.body;
    record.enforce = enforce;
    record.set_by = caller;
    record.set_at = now;
    record.pending = pending;
    // An attempt of the version before that has not started yet never
    // will; one running runs on, and the lane's work keeps the next one
    // from starting beside it.
    if (held && held->role == DesiredJobRole::kApply && !held->job.empty()) host_.Cancel(held->job);
    record.job.clear();
    record.role = DesiredJobRole::kNone;
    Apply(record, Decide(StandingOf(before), On(DesiredEvent::kSet), now), now);
    record.since = now;
    Save(before, record, told);
  }
  Tell(told);
  Waker()();
  return record;
}

std::optional<DesiredRecord> Reconciler::Find(const std::string& register_id, const std::string& kind) {
  std::optional<DesiredRecord> found;
  journal_.Read([&] { found = FindDesired(journal_, register_id, kind); });
  return found;
}

std::vector<DesiredRecord> Reconciler::All() {
  std::vector<DesiredRecord> all;
  journal_.Read([&] { all = AllDesired(journal_); });
  return all;
}

bool Reconciler::Discard(const std::string& register_id, const std::string& kind) {
  Told told;
  {
    std::lock_guard lock(work_);
    std::optional<DesiredRecord> held;
    journal_.Write([&] {
      held = FindDesired(journal_, register_id, kind);
      if (held) ForgetDesired(journal_, register_id, kind);
    });
    if (!held) return false;
    if (held->role == DesiredJobRole::kApply && !held->job.empty()) host_.Cancel(held->job);
    told.news.push_back({register_id, kind, held->version, NameOf(held->state), "discarded", ""});
    told.woken.emplace_back(register_id, kind);
  }
  Tell(told);
  return true;
}

std::optional<DesiredRecord> Reconciler::Retry(const std::string& register_id, const std::string& kind) {
  Told told;
  DesiredRecord record;
  {
    std::lock_guard lock(work_);
    const auto held = Find(register_id, kind);
    if (!held) return std::nullopt;
    record = *held;
    const Job::Time now = options_.clock();
    if (record.state == State::kPending) {
      record.next_attempt.reset();
    } else if (record.state != State::kApplying) {
      Apply(record, Decide(StandingOf(record), On(DesiredEvent::kSet), now), now);
    }
    Save(*held, record, told);
  }
  Tell(told);
  Waker()();
  return record;
}

void Reconciler::Pass() {
  Told told;
  {
    std::lock_guard lock(work_);
    std::vector<Noted> drift_jobs;
    std::vector<Noted> writes;
    {
      std::lock_guard signal_lock(signal_->mutex);
      drift_jobs.swap(signal_->drift_jobs);
      writes.swap(signal_->writes);
    }
    for (const Noted& job : writes) {
      try {
        OthersWrite(job);
      } catch (const std::exception&) {
        // Unread now; the scheduled scan still comes.
      }
    }
    std::vector<DesiredRecord> all;
    try {
      all = All();
    } catch (const std::exception&) {
      return;  // the next pass tries again
    }
    for (const Noted& job : drift_jobs) {
      try {
        CallersDrift(job, told);
      } catch (const std::exception&) {
        // A drift check that cannot be looked at now tells nothing.
      }
    }
    for (DesiredRecord& record : all) {
      try {
        // Read again: a caller's drift check may have changed it.
        if (auto now = Find(record.register_id, record.kind)) Advance(*now, told);
      } catch (const std::exception&) {
        // The journal or the hub could not tell or record now; everything
        // done so far is on record, and the next pass goes on from there.
      }
    }
  }
  Tell(told);
}

void Reconciler::OthersWrite(const Noted& noted) {
  const std::string kind = KindOfOperation(noted.operation);
  for (const char* affected : {"goods", "barcodes"}) {
    if (kind == "barcodes" && std::string(affected) == "goods") continue;
    const auto record = Find(noted.register_id, affected);
    if (!record || record->job == noted.id) continue;
    if (record->state == State::kConverged || record->state == State::kDrifted) {
      recheck_.insert(record->register_id + "\n" + record->kind);
    }
  }
}

// The job of an attempt or a scan, once it has ended.
void Reconciler::Learn(DesiredRecord& record, Told& told) {
  const DesiredRecord before = record;
  const Job::Time now = options_.clock();
  if (record.job.empty()) {
    // Marked, but its job's id never made it to the record: the hub
    // stopped between the two.
    if (const auto found = host_.JobFor(record)) {
      record.job = *found;
      Save(before, record, told);
      return Learn(record, told);
    }
  }
  std::optional<DesiredJob> job;
  if (!record.job.empty()) job = host_.JobOf(record.job);
  if (job && !(job->state == JobState::kSucceeded || job->state == JobState::kFailed)) return;  // not yet
  const DesiredJobRole role = record.role;
  record.role = DesiredJobRole::kNone;
  if (role == DesiredJobRole::kApply) {
    Happened h = On(DesiredEvent::kApplyEnded);
    // No job, or one forgotten before its end was taken: nothing says it
    // verified, and a later attempt may.
    h.succeeded = job && job->state == JobState::kSucceeded;
    h.failure = job ? job->failure : "interrupted";
    const Decision d = Decide(StandingOf(record), h, now);
    Apply(record, d, now);
    if (job && !h.succeeded) {
      record.failure = job->failure_body;
      if (job->result.is_object() && job->result.contains("difference")) record.pending = PendingOf(job->result);
    }
  } else if (role == DesiredJobRole::kScan && job) {
    ScanEnded(record, *job, record.job, now, before, told);
    return;
  }
  Save(before, record, told);
}

void Reconciler::ScanEnded(DesiredRecord& record, const DesiredJob& job, const std::string& job_id, Job::Time now,
                           const DesiredRecord& before, Told& told) {
  Happened h = On(DesiredEvent::kScanEnded);
  h.succeeded = job.state == JobState::kSucceeded;
  const PendingCounts found = PendingOf(job.result);
  h.differs = Differs(found);
  h.enforce = record.enforce;
  const Decision d = Decide(StandingOf(record), h, now);
  Apply(record, d, now);
  if (h.succeeded && h.differs) {
    record.pending = found;
    if (record.state == State::kDrifted) record.difference = job.result["difference"];
  }
  std::optional<AuditRow> enforced;
  if (d.enforced) {
    // The apply that puts it back writes its own rows, item by item; this
    // one says why it came.
    enforced.emplace();
    enforced->time = now;
    enforced->register_id = record.register_id;
    enforced->field = "drift_enforced";
    enforced->new_value = "version " + std::to_string(record.version);
    enforced->job = job_id;
    enforced->caller = "desired";
  }
  Save(before, record, told, enforced ? &*enforced : nullptr);
}

void Reconciler::CallersDrift(const Noted& noted, Told& told) {
  auto record = Find(noted.register_id, KindOfOperation(noted.operation));
  // One of ours is learnt from its record; a check of a state not yet
  // reached, or one against another list than ours, tells nothing of it.
  if (!record || record->job == noted.id) return;
  if (record->state != State::kConverged && record->state != State::kDrifted) return;
  const auto job = host_.JobOf(noted.id);
  if (!job || job->state != JobState::kSucceeded || !AppliedIsOurs(*record)) return;
  const DesiredRecord before = *record;
  record->job = noted.id;
  ScanEnded(*record, *job, noted.id, options_.clock(), before, told);
}

void Reconciler::Advance(DesiredRecord& record, Told& told) {
  if (record.role != DesiredJobRole::kNone) {
    Learn(record, told);
    if (record.role != DesiredJobRole::kNone) return;  // its job is still on
  }
  const Job::Time now = options_.clock();
  const auto lane = host_.LaneOf(record.register_id);
  if (!lane) {
    if (record.state == State::kPending) {
      const DesiredRecord before = record;
      record.state = State::kFailed;
      record.reason = "unknown_register";
      record.since = now;
      record.next_attempt.reset();
      Save(before, record, told);
    }
    return;
  }
  {
    // The first look in this life is the hub's start; a register seen
    // again is as good a reason not to wait.
    const std::string key = record.register_id + "\n" + record.kind;
    const bool start = !reach_.contains(key);
    std::optional<bool>& seen = reach_[key];
    const bool again = seen == false && lane->reachable == true;
    seen = lane->reachable;
    if (start || again) {
      const DesiredRecord before = record;
      Apply(record, Decide(StandingOf(record), On(start ? DesiredEvent::kStart : DesiredEvent::kSeenReachable), now),
            now);
      if (!(StandingOf(before) == StandingOf(record))) Save(before, record, told);
    }
  }
  Happened tick = On(DesiredEvent::kTick);
  tick.lane_idle = lane->idle;
  if (options_.drift_scan.count() > 0) {
    const Job::Time last = std::max(record.scanned, record.last_verified.value_or(Job::Time{}));
    tick.scan_due = now - last >= options_.drift_scan;
  }
  const std::string key = record.register_id + "\n" + record.kind;
  if (recheck_.contains(key)) tick.scan_due = true;
  const Decision d = Decide(StandingOf(record), tick, now);
  if (d.act == DesiredAction::kScan || (record.state != State::kConverged && record.state != State::kDrifted)) {
    recheck_.erase(key);
  }
  const DesiredRecord before = record;
  Apply(record, d, now);
  if (d.act == DesiredAction::kNone) {
    if (!(StandingOf(before) == StandingOf(record))) Save(before, record, told);
    return;
  }
  Act(record, before, d.act, told);
}

void Reconciler::Act(DesiredRecord& record, DesiredRecord before, DesiredAction act, Told& told) {
  const Job::Time now = options_.clock();
  // Marked before the submit, so that a later life looks for its job.
  record.role = act == DesiredAction::kApply ? DesiredJobRole::kApply : DesiredJobRole::kScan;
  record.job.clear();
  record.marked = now;
  if (act == DesiredAction::kScan) record.scanned = now;
  Save(before, record, told);
  before = record;
  try {
    if (act == DesiredAction::kApply) {
      record.job = host_.SubmitApply(record);
    } else {
      record.job = host_.SubmitScan(record, AppliedIsOurs(record));
    }
  } catch (const Refused& e) {
    record.role = DesiredJobRole::kNone;
    if (act == DesiredAction::kApply) {
      Happened h = On(DesiredEvent::kApplyEnded);
      h.failure = e.Kind();
      Apply(record, Decide(StandingOf(record), h, now), now);
      if (record.state == State::kFailed) record.failure = {{"kind", e.Kind()}, {"message", e.what()}};
    }
  }
  Save(before, record, told);
}

}  // namespace varkel::hub
