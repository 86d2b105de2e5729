#include "Hub.h"

#include <random>

#include "Footprint.h"
#include "HubError.h"

namespace varkel::hub {

using nlohmann::json;

Hub::Hub(Settings settings)
    : settings_(std::move(settings)),
      runner_(settings_.varkel, settings_.posnet_lng, settings_.work_dir, settings_.min_free_bytes) {
  // Job ids of one hub run do not repeat those of an earlier run.
  std::random_device random;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08x", random());
  id_prefix_ = prefix;
  for (const auto& r : settings_.registers) {
    auto lane = std::make_unique<Lane>();
    lane->settings = r;
    by_id_[r.id] = lane.get();
    lanes_.push_back(std::move(lane));
  }
  for (auto& lane : lanes_) {
    Lane* l = lane.get();
    lane->worker = std::thread([this, l] { Work(*l); });
  }
}

// With no grace, a command still running is told to stop at once; the workers are joined before
// the members they use go away.
Hub::~Hub() { Shutdown(std::chrono::milliseconds(0)); }

std::string Hub::NewId() {
  char text[40];
  std::snprintf(text, sizeof text, "%s-%06llu", id_prefix_.c_str(), static_cast<unsigned long long>(next_job_++));
  return text;
}

json Hub::Submit(const std::string& register_id, const Command& command, ToolRequest request, size_t lines) {
  std::unique_lock lock(mutex_);
  const auto found = by_id_.find(register_id);
  if (found == by_id_.end()) throw HubError(404, "unknown_register", "no register \"" + register_id + "\"");
  if (stopping_) throw HubError(503, "stopping", "the hub is stopping and takes no more commands");
  Lane& lane = *found->second;
  if (lane.queue.size() >= settings_.queue_limit) {
    throw HubError(429, "queue_full",
                   "the queue of register \"" + register_id + "\" is full (" + std::to_string(settings_.queue_limit) +
                       " commands wait); try again when it has room");
  }
  auto job = std::make_shared<Job>();
  job->id = NewId();
  job->register_id = register_id;
  job->command = command;
  job->request = std::move(request);
  job->request.environment = lane.settings.Environment();
  job->lines = lines;
  job->created = std::chrono::system_clock::now();
  jobs_[job->id] = job;
  lane.queue.push_back(job);
  changed_.notify_all();
  json resource = job->ToJson(lane.queue.size());
  Tell(lock, JobNews::Of(*job));
  return resource;
}

void Hub::Work(Lane& lane) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !lane.queue.empty(); });
    if (lane.queue.empty()) return;  // stopping, and nothing left
    std::shared_ptr<Job> job = lane.queue.front();
    lane.queue.pop_front();
    lane.running = job;
    job->state = JobState::kRunning;
    job->started = std::chrono::system_clock::now();
    Tell(lock, JobNews::Of(*job));
    ToolRequest request = job->request;
    std::vector<std::string> arguments = lane.settings.LinkArguments();
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    request.arguments = std::move(arguments);
    lock.unlock();
    ToolOutcome outcome;
    try {
      outcome = runner_.Run(request, settings_.run_limit, [this] { return stop_running_.load(); });
    } catch (const std::exception& e) {
      outcome.end = ToolOutcome::End::kNotStarted;
      outcome.failure = e.what();
    }
    lock.lock();
    try {
      job->Conclude(outcome);
    } catch (const std::exception& e) {
      job->Fail(FailureKind::kToolFailed, std::string("the tool's outcome could not be read: ") + e.what());
    }
    lane.running.reset();
    Finish(lane, job);
    Tell(lock, JobNews::Of(*job));
    Announce(lock, job->id);
  }
}

// Needs the lock held and returns with it held, but the hub may have changed in between.
void Hub::Announce(std::unique_lock<std::mutex>& lock, const std::string& job_id) {
  if (!when_finished_) return;
  lock.unlock();
  when_finished_(job_id);
  lock.lock();
}

// An observer runs while tell_mutex_ is held, so it must not call Submit or CancelQueued, which
// would come back here on the same thread.
void Hub::Tell(std::unique_lock<std::mutex>& lock, const JobNews& news) {
  if (observers_.empty()) return;
  // Taken before the hub's lock is let go, so that news of one job cannot
  // overtake the news before it; let go before the hub's lock is taken
  // again, since another change may hold that one while it waits here.
  std::unique_lock in_order(tell_mutex_);
  lock.unlock();
  for (const auto& observer : observers_) observer(news);
  in_order.unlock();
  lock.lock();
}

void Hub::Finish(Lane& lane, const std::shared_ptr<Job>& job) {
  job->request.input.reset();  // the upload's bytes are no longer needed
  job->finished = std::chrono::system_clock::now();
  lane.last = LastRun{job->id, job->command.code, job->command.operation, job->state, job->finished};
  // What a job holds does not change once it has finished: weighed once.
  kept_.push_back({job->id, Footprint(*job)});
  kept_bytes_ += kept_.back().bytes;
  while (kept_.size() > 1 && (kept_.size() > settings_.kept_jobs || kept_bytes_ > settings_.kept_bytes)) {
    jobs_.erase(kept_.front().id);
    kept_bytes_ -= kept_.front().bytes;
    kept_.pop_front();
  }
  changed_.notify_all();
}

// Counts from 1, so the next job to start has position 1; 0 means it is not waiting. Jobs are
// matched by address, so pass the live object, not a copy. Needs the lock.
size_t Hub::QueuePosition(const Job& job) const {
  const auto found = by_id_.find(job.register_id);
  if (found == by_id_.end()) return 0;
  const auto& queue = found->second->queue;
  for (size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].get() == &job) return i + 1;
  }
  return 0;
}

std::optional<json> Hub::JobJson(const std::string& id, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  auto found = jobs_.find(id);
  if (found == jobs_.end()) return std::nullopt;
  std::shared_ptr<Job> job = found->second;
  if (wait.count() > 0) changed_.wait_for(lock, wait, [&] { return job->Finished(); });
  return job->ToJson(QueuePosition(*job));
}

std::optional<std::string> Hub::ExchangeFile(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = jobs_.find(id);
  if (found == jobs_.end() || !found->second->exchange_file) return std::nullopt;
  return found->second->exchange_file;
}

// Job ids of one hub run count up with the same width: the map's order is
// the order the jobs came in.
json Hub::RecentJobs(size_t limit, const std::string& register_id) {
  std::lock_guard lock(mutex_);
  json out = json::array();
  for (auto it = jobs_.rbegin(); it != jobs_.rend() && out.size() < limit; ++it) {
    const Job& job = *it->second;
    if (register_id.empty() || job.register_id == register_id) out.push_back(job.ToJson(QueuePosition(job)));
  }
  return out;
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
          {"last", last}};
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
  // A queued command would only wait out the grace to fail then: its
  // caller hears now.
  std::vector<JobNews> cancelled;
  for (auto& lane : lanes_) {
    while (!lane->queue.empty()) {
      const std::shared_ptr<Job> job = lane->queue.front();
      lane->queue.pop_front();
      job->Fail(FailureKind::kCancelled, "the hub stopped before the command ran");
      Finish(*lane, job);
      cancelled.push_back(JobNews::Of(*job));
    }
  }
  changed_.notify_all();
  for (const JobNews& news : cancelled) {
    Tell(lock, news);
    Announce(lock, news.id);
  }
}

void Hub::Shutdown(std::chrono::milliseconds grace) {
  StopTaking();
  {
    std::unique_lock lock(mutex_);
    const auto idle = [&] {
      for (const auto& lane : lanes_) {
        if (lane->running || !lane->queue.empty()) return false;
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
