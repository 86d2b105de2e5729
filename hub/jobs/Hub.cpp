#include "jobs/Hub.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <thread>
#include <type_traits>

#include "jobs/CommandTable.h"
#include "base/Refused.h"
#include "jobs/RegisterProbe.h"
#include "store/KnownState.h"
#include "store/SyncRecords.h"
#include "store/RolloutRecords.h"
#include "sync/GoodsWrites.h"

namespace varkel::hub {

using nlohmann::json;

namespace {

constexpr auto kJournalRetry = std::chrono::seconds(1);
// How long a lane waits after a job, unless another is queued, before the
// journal's WAL is copied (Journal::Tidy): the callers who heard of the end
// have their answers by then, and the copy is not in their way.
constexpr auto kTidyAfter = std::chrono::milliseconds(20);

Refused JournalUnavailable(const std::exception& e) {
  return Refused("journal_unavailable", std::string("the hub cannot record jobs now: ") + e.what());
}

// Runs `work` on the lane's side thread; its result (or what it threw) when
// it has run.
template <typename Work>
auto OnSide(asio::thread_pool& side, Work work) {
  std::packaged_task<std::invoke_result_t<Work&>()> task(std::move(work));
  auto done = task.get_future();
  asio::post(side, std::move(task));
  return done;
}

}  // namespace

Hub::Hub(Settings settings)
    : settings_(std::move(settings)), journal_(std::make_unique<Journal>(settings_.state_dir, &CommandNamed)) {
  for (const auto& r : settings_.registers) {
    auto lane = std::make_unique<Lane>();
    lane->settings = r;
    lane->side = std::make_unique<asio::thread_pool>(1);
    by_id_[r.id] = lane.get();
    lanes_.push_back(std::move(lane));
  }
  // Set before any job's end is recorded, Recover's included.
  journal_->AlsoRecord(&KnownFromJob);
  Recover();
  runner_ = std::make_unique<ToolRunner>(settings_.varkel, settings_.posnet_lng, settings_.work_dir,
                                         settings_.min_free_bytes, settings_.varkel_read);
  Forget(nullptr, std::chrono::system_clock::now());
  for (auto& lane : lanes_) {
    Lane* l = lane.get();
    lane->worker = std::thread([this, l] { Work(*l); });
  }
}

Hub::~Hub() { Shutdown(std::chrono::milliseconds(0)); }

void Hub::Recover() {
  const auto now = std::chrono::system_clock::now();
  for (Job& recorded : journal_->Unfinished()) {
    const auto lane = by_id_.find(recorded.register_id);
    if (recorded.state == JobState::kRunning) {
      // Never run again: the register may have taken part of it.
      if (const auto left = LeftoverErrorFile(settings_.work_dir, recorded.id)) recorded.errors = ParseErrorFile(*left);
      recorded.Fail(FailureKind::kInterrupted,
                    "the hub stopped while the command ran; it may have been partly applied to the register");
    } else if (lane == by_id_.end()) {
      recorded.Fail(FailureKind::kCancelled, "the hub stopped before the command ran, and register \"" +
                                                 recorded.register_id + "\" is no longer in its settings");
    } else {
      recorded.request.environment = lane->second->settings.Environment();
      auto job = std::make_shared<Job>(std::move(recorded));
      jobs_[job->id] = job;
      lane->second->queue.push_back(job);
      continue;
    }
    recorded.finished = now;
    journal_->Finished(recorded);
  }
  for (auto& lane : lanes_) {
    if (const auto last = journal_->LastFinished(lane->settings.id)) {
      lane->last = LastRun{last->id, last->command.code, last->command.operation, last->state, last->finished};
    }
  }
}

json Hub::Submit(const std::string& register_id, const Command& command, ToolRequest request, size_t lines) {
  return Submit(register_id, command, std::move(request), lines, std::nullopt).job;
}

Hub::Submitted Hub::Submit(const std::string& register_id, const Command& command, ToolRequest request, size_t lines,
                           const std::optional<StoredKey>& key, const Origin& origin) {
  std::unique_lock lock(mutex_);
  const auto found = by_id_.find(register_id);
  if (found == by_id_.end()) throw Refused("unknown_register", "no register \"" + register_id + "\"");
  if (key) {
    std::optional<std::pair<std::string, std::string>> holder;
    try {
      holder = journal_->FindKey(key->key);
    } catch (const JournalError& e) {
      throw JournalUnavailable(e);
    }
    if (holder) {
      if (holder->second != key->request) {
        throw Refused("idempotency_key_reused", "this Idempotency-Key was given with another request (job " +
                                                    holder->first + "); use a new key for a new request");
      }
      json resource = ResourceOf(holder->first);
      if (!resource.is_null()) return {resource, true};
    }
  }
  if (stopping_) throw Refused("stopping", "the hub is stopping and takes no more commands");
  Lane& lane = *found->second;
  if (lane.queue.size() >= settings_.queue_limit) {
    throw Refused("queue_full", "the queue of register \"" + register_id + "\" is full (" +
                                    std::to_string(settings_.queue_limit) +
                                    " commands wait); try again when it has room");
  }
  auto job = std::make_shared<Job>();
  job->register_id = register_id;
  job->command = command;
  job->request = std::move(request);
  job->request.environment = lane.settings.Environment();
  job->lines = lines;
  job->caller = origin.caller;
  job->rollout = origin.rollout;
  job->created = std::chrono::system_clock::now();
  try {
    journal_->Add(*job, key ? &*key : nullptr);
  } catch (const JournalError& e) {
    throw JournalUnavailable(e);
  }
  jobs_[job->id] = job;
  lane.queue.push_back(job);
  changed_.notify_all();
  json resource = job->ToJson(lane.queue.size());
  Tell(lock, JobNews::Of(*job));
  return {resource, false};
}

bool Hub::CancelQueued(const std::string& id, const std::string& why) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(id);
  if (found == jobs_.end() || found->second->state != JobState::kQueued) return false;
  const std::shared_ptr<Job> job = found->second;
  Lane& lane = *by_id_.at(job->register_id);
  Job done = *job;
  done.request.input.reset();
  done.request.parsed_input.reset();
  done.request.items_text.reset();
  done.Fail(FailureKind::kCancelled, why);
  done.finished = std::chrono::system_clock::now();
  try {
    journal_->Finished(done);
  } catch (const JournalError&) {
    return false;
  }
  // Its worker takes a job from the queue only under the lock, having
  // recorded its start: it is still there.
  std::erase(lane.queue, job);
  *job = std::move(done);
  Finish(lane, job);
  Tell(lock, JobNews::Of(*job));
  Announce(lock, job->id);
  return true;
}

bool Hub::RecordEnd(const Job& job) {
  // With the forgetting it allows, in one commit: the end reaches the disk
  // no later, and the wait for the disk that a commit of its own would
  // take is not in the way of the callers waiting to hear of it.
  try {
    journal_->FinishedAndPruned(job, settings_.kept_jobs, settings_.keep_days, settings_.kept_bytes,
                                [this](const std::vector<std::string>& gone) { ForgetSnapshots(*journal_, gone); });
    return true;
  } catch (const JournalError&) {
  }
  for (;;) {
    try {
      journal_->Finished(job);
      return true;
    } catch (const JournalError&) {
      // Nobody hears of the end before it is on record: try again.
      if (stop_running_) return false;
      std::this_thread::sleep_for(kJournalRetry);
    }
  }
}

void Hub::Work(Lane& lane) {
  const bool probed = settings_.probe_seconds.count() > 0 && lane.settings.link == "LAN";
  auto next_probe = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  bool tidy = false;  // a job has ended since the last Tidy
  for (;;) {
    const auto ready = [&] { return stopping_ || !lane.queue.empty(); };
    if (tidy) {
      // A job queued meanwhile waits for it, as it would for the copy in
      // one of its own commits: the WAL stays as small as it was.
      changed_.wait_for(lock, kTidyAfter, ready);
      tidy = false;
      if (stopping_) continue;
      lock.unlock();
      journal_->Tidy();
      lock.lock();
      continue;
    }
    if (!probed) {
      changed_.wait(lock, ready);
    } else if (!changed_.wait_until(lock, next_probe, ready)) {
      Probe(lane, lock);
      next_probe = std::chrono::steady_clock::now() + settings_.probe_seconds;
      continue;
    }
    // A stopping hub starts nothing: what is queued waits in the journal.
    if (stopping_) return;
    std::shared_ptr<Job> job = lane.queue.front();
    Job started = *job;
    started.state = JobState::kRunning;
    started.started = std::chrono::system_clock::now();
    // A tool job's run directory is laid out while the start's commit
    // waits for the disk; the tool starts only once the start is on record.
    LaidRun laid;
    if (job->command.procedure == nullptr) {
      laid.request = ForTool(lane, job->id, job->request);
      laid.folder = OnSide(*lane.side, [this, &laid] { return runner_->Lay(laid.request); });
    }
    try {
      journal_->Started(started);
    } catch (const JournalError&) {
      // Not run while its start cannot be recorded: a later life could
      // not tell that it may have been applied. Its directory goes again.
      if (laid.folder.valid()) laid.folder.wait();
      laid = LaidRun{};
      changed_.wait_for(lock, kJournalRetry, [&] { return stopping_; });
      continue;
    }
    lane.queue.pop_front();
    lane.running = job;
    job->state = started.state;
    job->started = started.started;
    Tell(lock, JobNews::Of(*job));
    Job done = *job;
    done.request.input.reset();  // the upload's bytes are no longer needed
    done.request.parsed_input.reset();
    done.request.items_text.reset();
    const Job queued = *job;
    lock.unlock();
    RunFolder folder = Run(lane, queued, done, laid);
    done.finished = std::chrono::system_clock::now();
    // The run directory goes while the end's commit waits for the disk,
    // and is gone before anyone hears of the end.
    std::future<void> removed;
    if (folder.Laid()) removed = OnSide(*lane.side, [gone = std::move(folder)]() mutable { gone.Remove(); });
    const bool recorded = RecordEnd(done);
    if (removed.valid()) removed.wait();
    lock.lock();
    if (!recorded) return;  // the hub is going; the next life reads it as interrupted
    *job = std::move(done);
    lane.running.reset();
    lane.progress.reset();
    Finish(lane, job);
    if (const auto reached = ReachedBy(*job)) {
      lane.reachability.Heard(*reached, job->finished, Reachability::Source::kCommand);
    }
    // The run has told what a probe would.
    next_probe = std::chrono::steady_clock::now() + settings_.probe_seconds;
    Tell(lock, JobNews::Of(*job));
    Announce(lock, job->id);
    tidy = true;
  }
}

namespace {

// A procedure's way to its register, within its job's turn.
class LaneContext : public JobContext {
 public:
  LaneContext(const Job& job, Journal& journal, std::function<ToolOutcome(ToolRequest)> run, bool reader)
      : job_(job), journal_(journal), run_(std::move(run)), reader_(reader) {}
  const Job& Current() const override { return job_; }
  ToolOutcome Run(ToolRequest request) override { return run_(std::move(request)); }
  Journal& Records() override { return journal_; }
  bool HasReader() const override { return reader_; }

 private:
  const Job& job_;
  Journal& journal_;
  std::function<ToolOutcome(ToolRequest)> run_;
  bool reader_;
};

}  // namespace

ToolRequest Hub::ForTool(const Lane& lane, const std::string& job_id, ToolRequest request) const {
  request.folder_tag = job_id;
  std::vector<std::string> arguments = lane.settings.LinkArguments();
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  request.arguments = std::move(arguments);
  request.environment = lane.settings.Environment();
  return request;
}

namespace {

ToolOutcome NotStarted(const std::exception& e) {
  ToolOutcome outcome;
  outcome.end = ToolOutcome::End::kNotStarted;
  outcome.failure = e.what();
  return outcome;
}

}  // namespace

void Hub::Follow(Lane& lane, const Job& queued, int step, const ToolRequest& request, const RunFolder& folder) {
  if (!folder.Laid()) return;  // the run does not start
  ProgressMeasure measure = MeasureOf(request);
  if (measure.estimable && !measure.total) {
    // The last whole read's count, if it is still to be trusted.
    try {
      if (const auto known = LoadKnown(*journal_, queued.register_id, "goods")) {
        measure.total = known->lines.size();
        measure.estimated = true;
      }
    } catch (const std::exception&) {
      // No estimate: the total stays unknown.
    }
  }
  const auto log = runner_->RequestLog(folder);
  auto progress = std::make_shared<RunProgress>(
      log.value_or(std::filesystem::path()), std::move(measure), queued.started, step, kProgressInterval,
      log ? "" : "the hub's own VARKEL_DEVICE_LOG takes the runs' request logs: they are not counted");
  std::lock_guard lock(mutex_);
  lane.progress = std::move(progress);
}

std::shared_ptr<RunProgress> Hub::ProgressOf(const Job& job) const {
  if (job.state != JobState::kRunning) return nullptr;
  const auto found = by_id_.find(job.register_id);
  if (found == by_id_.end() || found->second->running.get() != &job) return nullptr;
  return found->second->progress;
}

ToolOutcome Hub::RunTool(Lane& lane, const Job& queued, int step, ToolRequest request) {
  try {
    const ToolRequest asked = request;
    request = ForTool(lane, queued.id, std::move(request));
    const RunFolder folder = runner_->Lay(request);
    Follow(lane, queued, step, asked, folder);
    return runner_->Run(folder, request, settings_.run_limit, [this] { return stop_running_.load(); });
  } catch (const std::exception& e) {
    return NotStarted(e);
  }
}

ToolOutcome Hub::RunLaid(Lane& lane, const Job& queued, LaidRun& laid, RunFolder& folder) {
  try {
    folder = laid.folder.get();
    Follow(lane, queued, 0, queued.request, folder);
    return runner_->Run(folder, laid.request, settings_.run_limit, [this] { return stop_running_.load(); });
  } catch (const std::exception& e) {
    return NotStarted(e);
  }
}

RunFolder Hub::Run(Lane& lane, const Job& queued, Job& done, LaidRun& laid) {
  RunFolder folder;
  try {
    if (queued.command.procedure != nullptr) {
      std::error_code ec;
      int step = 0;
      LaneContext context(
          queued, *journal_, [&](ToolRequest request) { return RunTool(lane, queued, ++step, std::move(request)); },
          std::filesystem::exists(settings_.varkel_read, ec));
      done.Conclude(queued.command.procedure(context));
    } else if (queued.command.operation == kGoodsUpload.operation) {
      // What it writes, a later sync compares with.
      done.Conclude(RecordedGoodsUpload(*journal_, queued, [&] { return RunLaid(lane, queued, laid, folder); }));
    } else {
      done.Conclude(RunLaid(lane, queued, laid, folder));
    }
  } catch (const std::exception& e) {
    done.Fail(
        FailureKind::kToolFailed,
        std::string(queued.command.procedure ? "the command failed: " : "the tool's outcome could not be read: ") +
            e.what());
  }
  // A folder laid for a run that never began (an upload refused before
  // its run) goes all the same.
  if (laid.folder.valid()) {
    try {
      folder = laid.folder.get();
    } catch (const std::exception&) {
      // Not laid: nothing to remove.
    }
  }
  return folder;
}

void Hub::Probe(Lane& lane, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  const std::optional<bool> reachable = ProbeRegister(lane.settings, [this] { return stop_probing_.load(); });
  lock.lock();
  if (reachable) lane.reachability.Heard(*reachable, std::chrono::system_clock::now(), Reachability::Source::kProbe);
}

void Hub::Announce(std::unique_lock<std::mutex>& lock, const std::string& job_id) {
  if (!when_finished_) return;
  lock.unlock();
  when_finished_(job_id);
  lock.lock();
}

void Hub::Tell(std::unique_lock<std::mutex>& lock, const JobNews& news) {
  if (observers_.empty()) return;
  // Taken before the hub's lock is let go, so that news of one job cannot
  // overtake the news before it; let go before the hub's lock is taken
  // again, so that a caller holding the hub's lock while it waits to tell
  // its own news is never waited on in turn.
  std::unique_lock in_order(tell_mutex_);
  lock.unlock();
  for (const auto& observer : observers_) observer(news);
  in_order.unlock();
  lock.lock();
}

void Hub::Finish(Lane& lane, const std::shared_ptr<Job>& job) {
  lane.last = LastRun{job->id, job->command.code, job->command.operation, job->state, job->finished};
  jobs_.erase(job->id);  // from now on it is the journal's
  try {
    Forget(job.get(), job->finished);
  } catch (const JournalError&) {
    // Tried again after the next job: forgetting can wait.
  }
  changed_.notify_all();
}

void Hub::Forget(const Job* ended, Job::Time now) {
  // The jobs' snapshots go with them, in the same transaction.
  journal_->Prune(settings_.kept_jobs, settings_.keep_days, settings_.kept_bytes, now,
                  [this](const std::vector<std::string>& gone) { ForgetSnapshots(*journal_, gone); });
  // Only a procedure (a sync) adds audit rows or ends a rollout's part: the
  // other jobs leave those tables as they were.
  if (ended != nullptr && ended->command.procedure == nullptr) return;
  journal_->Write([&] {
    PruneAudit(*journal_, settings_.kept_audit_rows);
    PruneRollouts(*journal_, settings_.kept_rollouts, settings_.keep_days, settings_.kept_bytes, now);
  });
}

size_t Hub::QueuePosition(const Job& job) const {
  const auto found = by_id_.find(job.register_id);
  if (found == by_id_.end()) return 0;
  const auto& queue = found->second->queue;
  for (size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].get() == &job) return i + 1;
  }
  return 0;
}

json Hub::ResourceOf(const std::string& id) {
  if (const auto found = jobs_.find(id); found != jobs_.end())
    return found->second->ToJson(QueuePosition(*found->second));
  try {
    auto job = journal_->Load(id);
    return job ? std::move(*job).ToJson(0) : json(nullptr);
  } catch (const JournalError& e) {
    throw JournalUnavailable(e);
  }
}

std::optional<Job> Hub::JobNow(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    if (const auto found = jobs_.find(id); found != jobs_.end()) return *found->second;
  }
  try {
    return journal_->Load(id);
  } catch (const JournalError& e) {
    throw JournalUnavailable(e);
  }
}

std::optional<json> Hub::JobJson(const std::string& id, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(id);
  if (found != jobs_.end()) {
    const std::shared_ptr<Job> job = found->second;
    if (wait.count() > 0) changed_.wait_for(lock, wait, [&] { return job->Finished(); });
    json resource = job->ToJson(QueuePosition(*job));
    const std::shared_ptr<RunProgress> progress = ProgressOf(*job);
    lock.unlock();
    if (progress) resource["progress"] = progress->Now();
    return resource;
  }
  lock.unlock();
  try {
    auto job = journal_->Load(id);
    if (!job) return std::nullopt;
    return std::move(*job).ToJson(0);
  } catch (const JournalError& e) {
    throw JournalUnavailable(e);
  }
}

std::optional<std::string> Hub::ExchangeFile(const std::string& id) {
  try {
    return journal_->ExchangeFile(id);
  } catch (const JournalError& e) {
    throw JournalUnavailable(e);
  }
}

std::vector<AuditRow> Hub::Audit(const AuditQuery& query) {
  try {
    return FindAudit(*journal_, query);
  } catch (const JournalError& e) {
    throw JournalUnavailable(e);
  }
}

json Hub::RecentJobs(size_t limit, const std::string& register_id) {
  std::vector<Job> recent;
  try {
    recent = journal_->Recent(limit, register_id);
  } catch (const JournalError& e) {
    throw JournalUnavailable(e);
  }
  std::unique_lock lock(mutex_);
  json out = json::array();
  std::vector<std::pair<size_t, std::shared_ptr<RunProgress>>> running;
  for (Job& job : recent) {
    const auto live = jobs_.find(job.id);
    if (live != jobs_.end()) {
      if (auto progress = ProgressOf(*live->second)) running.emplace_back(out.size(), std::move(progress));
    }
    out.push_back(live != jobs_.end() ? live->second->ToJson(QueuePosition(*live->second)) : std::move(job).ToJson(0));
  }
  lock.unlock();
  for (const auto& [index, progress] : running) out[index]["progress"] = progress->Now();
  return out;
}

bool Hub::JournalWritable() { return journal_->Writable(); }

std::string Hub::JournalFault() { return journal_->Fault(); }

std::uint64_t Hub::JournalBytes() { return journal_->Bytes(); }

std::optional<Hub::LaneNow> Hub::LaneOf(const std::string& register_id) {
  std::lock_guard lock(mutex_);
  const auto found = by_id_.find(register_id);
  if (found == by_id_.end()) return std::nullopt;
  const Lane& lane = *found->second;
  return LaneNow{lane.running != nullptr || !lane.queue.empty(), lane.reachability};
}

json Hub::LaneJson(const Lane& lane) const {
  const auto& r = lane.settings;
  json link = {{"kind", r.link}};
  if (r.link == "LAN") {
    link["host"] = r.host;
    link["tcp_port"] = r.tcp_port;
  } else {
    link["port"] = r.port;
    link["speed"] = r.speed;
  }
  json last = nullptr;
  if (lane.last) {
    last = {{"job", lane.last->job},
            {"command", lane.last->command},
            {"operation", lane.last->operation},
            {"outcome", StateName(lane.last->outcome)},
            {"finished", IsoTime(lane.last->finished)}};
  }
  return {{"id", r.id},
          {"model", r.model},
          {"description", r.description},
          {"link", link},
          {"timeout", r.timeout_ms},
          {"state", lane.running ? "busy" : "idle"},
          {"running_job", lane.running ? json(lane.running->id) : json(nullptr)},
          {"queue_length", lane.queue.size()},
          {"queue_limit", settings_.queue_limit},
          {"last", last},
          {"reachability", lane.reachability.ToJson()}};
}

json Hub::Registers() {
  std::lock_guard lock(mutex_);
  json out = json::array();
  for (const auto& lane : lanes_) out.push_back(LaneJson(*lane));
  return out;
}

std::optional<json> Hub::RegisterJson(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = by_id_.find(id);
  if (found == by_id_.end()) return std::nullopt;
  return LaneJson(*found->second);
}

void Hub::StopTaking() {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  stop_probing_ = true;  // a probe under way would only hold up the stop
  changed_.notify_all();
  // A queued command would only wait out the grace to stay queued: its
  // waiting caller hears so now.
  std::vector<std::string> queued;
  for (const auto& lane : lanes_) {
    for (const auto& job : lane->queue) queued.push_back(job->id);
  }
  for (const auto& id : queued) Announce(lock, id);
}

void Hub::Shutdown(std::chrono::milliseconds grace) {
  StopTaking();
  {
    std::unique_lock lock(mutex_);
    const auto idle = [&] {
      for (const auto& lane : lanes_) {
        if (lane->running) return false;
      }
      return true;
    };
    if (!changed_.wait_for(lock, grace, idle)) stop_running_ = true;
  }
  for (auto& lane : lanes_) {
    if (lane->worker.joinable()) lane->worker.join();
  }
}

}  // namespace varkel::hub
