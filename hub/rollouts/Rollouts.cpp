#include "rollouts/Rollouts.h"

#include <algorithm>

#include "base/Refused.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

// Lines added, changed and deleted, from a sync's result.
std::optional<long long> DifferenceSize(const json& result) {
  if (!result.is_object() || !result.contains("difference")) return std::nullopt;
  const json& counts = result["difference"].value("counts", json::object());
  long long size = 0;
  for (const char* kind : {"add", "change", "delete"}) {
    if (counts.contains(kind) && counts[kind].is_number_integer()) size += counts[kind].get<long long>();
  }
  return size;
}

bool RefusedForNow(const Refused& e) {
  // A full queue, a stopping hub or a journal that records nothing now:
  // tried again later.
  return e.Kind() == "queue_full" || e.Kind() == "stopping" || e.Kind() == "journal_unavailable";
}

}  // namespace

RolloutJob RolloutJobOf(const Job& job) {
  RolloutJob seen;
  seen.state = job.state;
  if (job.failure) seen.failure = KindName(*job.failure);
  seen.result = job.result;
  return seen;
}

RolloutState EndOf(const std::vector<RolloutPart>& parts) {
  const auto any = [&](PartState state) {
    return std::any_of(parts.begin(), parts.end(), [&](const RolloutPart& p) { return p.state == state; });
  };
  if (any(PartState::kSkipped)) return RolloutState::kStopped;
  if (any(PartState::kFailed)) return RolloutState::kFailed;
  return RolloutState::kSucceeded;
}

Rollouts::Rollouts(Journal& journal, RolloutHost& host, bool own_thread, std::chrono::milliseconds tick)
    : journal_(journal), host_(host), tick_(tick) {
  if (own_thread) worker_ = std::thread([this] { Work(); });
}

Rollouts::~Rollouts() {
  {
    std::lock_guard lock(signal_->mutex);
    signal_->stop = true;
  }
  signal_->changed.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::function<void()> Rollouts::Waker() const {
  return [signal = signal_] {
    {
      std::lock_guard lock(signal->mutex);
      signal->woken = true;
    }
    signal->changed.notify_all();
  };
}

void Rollouts::Work() {
  for (;;) {
    {
      std::unique_lock lock(signal_->mutex);
      // The tick takes up what no news brings: a register whose queue was
      // full, a journal that refused a write.
      signal_->changed.wait_for(lock, tick_, [&] { return signal_->woken || signal_->stop; });
      if (signal_->stop) return;
      signal_->woken = false;
    }
    Advance();
  }
}

Rollout Rollouts::Start(Rollout rollout) {
  std::sort(rollout.parts.begin(), rollout.parts.end(),
            [](const RolloutPart& a, const RolloutPart& b) { return a.position < b.position; });
  {
    std::lock_guard lock(running_mutex_);
    journal_.Write([&] { AddRollout(journal_, rollout); });
    any_running_ = true;
  }
  Waker()();
  return rollout;
}

Rollouts::Started Rollouts::Start(Rollout rollout, const StoredKey& key) {
  std::sort(rollout.parts.begin(), rollout.parts.end(),
            [](const RolloutPart& a, const RolloutPart& b) { return a.position < b.position; });
  std::optional<std::pair<std::string, std::string>> holder;
  std::optional<Rollout> made;
  {
    std::lock_guard lock(running_mutex_);
    journal_.Write([&] {
      holder = FindRolloutKey(journal_, key.key);
      if (holder) {
        if (holder->second == key.request) made = FindRollout(journal_, holder->first);
        return;
      }
      AddRollout(journal_, rollout);
      KeyRollout(journal_, rollout.id, key);
    });
    if (!holder) any_running_ = true;
  }
  if (holder) {
    if (holder->second != key.request || !made) {
      throw Refused("idempotency_key_reused", "this Idempotency-Key was given with another request (rollout " +
                                                  holder->first + "); use a new key for a new request");
    }
    return {*made, true};
  }
  Waker()();
  return {rollout, false};
}

std::optional<Rollout> Rollouts::Find(const std::string& id) {
  std::optional<Rollout> found;
  journal_.Read([&] { found = FindRollout(journal_, id); });
  return found;
}

std::vector<Rollout> Rollouts::Recent(size_t limit) {
  std::vector<Rollout> recent;
  journal_.Read([&] { recent = RecentRollouts(journal_, limit); });
  return recent;
}

void Rollouts::Advance() {
  std::lock_guard lock(advancing_);
  std::vector<std::string> running;
  {
    // Held over the read, so that a Start cannot come between the read
    // that found none and the flag that says so.
    std::lock_guard running_lock(running_mutex_);
    if (!any_running_) return;
    try {
      journal_.Read([&] { running = RunningRollouts(journal_); });
    } catch (const std::exception&) {
      return;  // the next pass tries again
    }
    if (running.empty()) any_running_ = false;
  }
  for (const auto& id : running) {
    try {
      Advance(id);
    } catch (const std::exception&) {
      // The journal or the hub could not tell or record now; everything
      // done so far is on record, and the next pass goes on from there.
    }
  }
}

void Rollouts::Save(const std::string& rollout, const RolloutPart& part) {
  journal_.Write([&] { SavePart(journal_, rollout, part); });
}

bool Rollouts::Learn(const Rollout& rollout, RolloutPart& part) {
  const bool adopted = part.job.empty();
  if (adopted) {
    // Marked queued, but its job's id never made it to the record: the hub
    // stopped between the two, or the submit was refused.
    if (const auto job = host_.JobFor(rollout.id, part.register_id)) {
      part.job = *job;
    } else {
      part.state = PartState::kWaiting;
      return true;
    }
  }
  const auto job = host_.JobOf(part.job);
  if (!job) {
    // Forgotten before its end was taken: nothing says it verified.
    part.state = PartState::kFailed;
    part.outcome = "unknown";
    return true;
  }
  switch (job->state) {
    case JobState::kQueued: return adopted;
    case JobState::kRunning:
      if (part.state == PartState::kRunning) return adopted;
      part.state = PartState::kRunning;
      return true;
    case JobState::kSucceeded:
      part.state = PartState::kSucceeded;
      part.outcome = "verified";
      break;
    case JobState::kFailed:
      // A cancelled job never ran: nothing of it reached the register.
      part.state = job->failure == "cancelled" ? PartState::kSkipped : PartState::kFailed;
      part.outcome = job->failure.empty() ? "failed" : job->failure;
      break;
  }
  part.difference_size = DifferenceSize(job->result);
  if (job->result.is_object() && job->result.contains("snapshot") && job->result["snapshot"].is_string()) {
    part.snapshot = job->result["snapshot"].get<std::string>();
  } else if (const auto snapshot = host_.SnapshotOf(part.register_id, part.job)) {
    // What it read before the hub stopped in its write stays restorable.
    part.snapshot = *snapshot;
  }
  return true;
}

void Rollouts::SetDesired(const Rollout& rollout, RolloutPart& part) {
  // Nothing is marked before the set: a life that goes between the set and
  // its record sets the same list again, which makes no new version.
  try {
    const DesiredRecord record = host_.SetDesired(rollout, part.register_id);
    part.version = record.version;
    Follow(part, record);
  } catch (const Refused& e) {
    if (RefusedForNow(e)) return;
    part.state = PartState::kFailed;
    part.outcome = e.Kind();
  }
  Save(rollout.id, part);
}

bool Rollouts::Follow(RolloutPart& part, const std::optional<DesiredRecord>& record) {
  const PartState was = part.state;
  const std::string job = part.job;
  if (!record || !part.version || record->version != *part.version) {
    // Discarded, or another list set since: this rollout's never converged.
    part.state = PartState::kFailed;
    part.outcome = record ? "superseded" : "discarded";
    return true;
  }
  part.job = record->job;
  switch (record->state) {
    case DesiredStateName::kConverged: part.state = PartState::kSucceeded; break;
    case DesiredStateName::kFailed: part.state = PartState::kFailed; break;
    case DesiredStateName::kDrifted:
      // Changed behind the hub's back once verified holding it.
      part.state = record->last_verified ? PartState::kSucceeded : PartState::kPending;
      break;
    case DesiredStateName::kPending:
    case DesiredStateName::kApplying: part.state = PartState::kPending; break;
  }
  if (part.Ended()) {
    part.outcome = part.state == PartState::kSucceeded ? "verified"
                   : record->reason.empty()            ? "failed"
                                                       : record->reason;
    // The last attempt's apply (only an apply takes a snapshot) tells what
    // it wrote and what the register held before; a drift scan, nothing.
    if (const auto last = part.job.empty() ? std::nullopt : host_.JobOf(part.job);
        last && last->result.is_object() && last->result.contains("snapshot") && last->result["snapshot"].is_string()) {
      part.difference_size = DifferenceSize(last->result);
      part.snapshot = last->result["snapshot"].get<std::string>();
    }
  }
  return part.state != was || part.job != job;
}

void Rollouts::Submit(const Rollout& rollout, RolloutPart& part) {
  if (rollout.sets_desired) {
    SetDesired(rollout, part);
    return;
  }
  part.state = PartState::kQueued;
  part.job.clear();
  Save(rollout.id, part);
  try {
    part.job = host_.SubmitApply(rollout, part.register_id);
  } catch (const Refused& e) {
    if (RefusedForNow(e)) {
      part.state = PartState::kWaiting;
    } else {
      part.state = PartState::kFailed;
      part.outcome = e.Kind();
    }
  }
  Save(rollout.id, part);
}

bool Rollouts::Decide(Rollout& rollout) {
  const auto canary = std::find_if(rollout.parts.begin(), rollout.parts.end(),
                                   [&](const RolloutPart& p) { return p.register_id == rollout.canary; });
  const bool has_canary = canary != rollout.parts.end();
  const bool failed = std::any_of(rollout.parts.begin(), rollout.parts.end(),
                                  [](const RolloutPart& p) { return p.state == PartState::kFailed; });
  const bool canary_failed = has_canary && canary->state == PartState::kFailed;
  if (canary_failed || (failed && rollout.stop_on_failure)) {
    for (RolloutPart& part : rollout.parts) {
      if (part.state == PartState::kWaiting) {
        part.state = PartState::kSkipped;
      } else if (part.state == PartState::kQueued && !part.job.empty() && host_.Cancel(part.job)) {
        part.state = PartState::kSkipped;
        part.outcome = "cancelled";
      } else {
        continue;
      }
      Save(rollout.id, part);
    }
    return false;
  }
  if (has_canary && canary->state != PartState::kSucceeded) {
    if (canary->state != PartState::kWaiting) return false;
    Submit(rollout, *canary);
    return canary->state == PartState::kFailed;
  }
  for (RolloutPart& part : rollout.parts) {
    if (part.state != PartState::kWaiting) continue;
    Submit(rollout, part);
    if (part.state == PartState::kFailed && rollout.stop_on_failure) return true;
  }
  return false;
}

void Rollouts::Advance(const std::string& id) {
  auto found = Find(id);
  if (!found || found->state != RolloutState::kRunning) return;
  Rollout& rollout = *found;
  for (RolloutPart& part : rollout.parts) {
    if ((part.state == PartState::kQueued || part.state == PartState::kRunning) && Learn(rollout, part)) {
      Save(rollout.id, part);
    } else if (part.state == PartState::kPending && Follow(part, host_.DesiredOf(part.register_id))) {
      Save(rollout.id, part);
    }
  }
  // Decided again when a submit is refused for good: that is a failure too.
  while (Decide(rollout)) {
  }
  if (std::all_of(rollout.parts.begin(), rollout.parts.end(), [](const RolloutPart& p) { return p.Ended(); })) {
    journal_.Write([&] { SaveRolloutState(journal_, rollout.id, EndOf(rollout.parts)); });
  }
}

}  // namespace varkel::hub
