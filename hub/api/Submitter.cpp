#include "api/Submitter.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "api/Requests.h"
#include "base/HubError.h"

namespace varkel::hub {

using nlohmann::json;

// The callers waiting for jobs, each woken when its job has finished.
class Waiters {
 public:
  std::uint64_t Add(const std::string& job, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    waiting_.emplace(++last_, std::make_pair(job, std::move(wake)));
    return last_;
  }
  void Remove(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    waiting_.erase(ticket);
  }
  void Finished(const std::string& job) {
    std::vector<std::function<void()>> wake;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [ticket, waiter] : waiting_) {
        if (waiter.first == job) wake.push_back(waiter.second);
      }
    }
    for (const auto& w : wake) w();
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::pair<std::string, std::function<void()>>> waiting_;
  std::uint64_t last_ = 0;
};

Submitter::Submitter(Hub& hub, const Gate& gate) : hub_(hub), gate_(gate), waiters_(std::make_shared<Waiters>()) {
  hub_.WhenFinished([waiters = waiters_](const std::string& job) { waiters->Finished(job); });
}

Submitter::~Submitter() = default;

HttpServer::Filter Submitter::Known(Operation operation) const {
  return [this, operation](const HttpRequest& req, HttpResponse&) {
    hub::Require(gate_, req, req.matches[1], operation);
    const auto& registers = hub_.Config().registers;
    if (std::none_of(registers.begin(), registers.end(), [&](const auto& r) { return r.id == req.matches[1]; })) {
      throw HubError(404, "unknown_register", "no register \"" + req.matches[1] + "\"");
    }
    WaitOf(req);
    return false;
  };
}

HttpServer::Filter Submitter::KnownCommand(Operation operation) const {
  return [check = Known(operation)](const HttpRequest& req, HttpResponse& res) {
    check(req, res);
    KeyOf(req);
    return false;
  };
}

HttpServer::Filter Submitter::KnownUpload(Operation operation) const {
  return [check = KnownCommand(operation)](const HttpRequest& req, HttpResponse& res) {
    check(req, res);
    CheckMediaType(req);
    return false;
  };
}

void Submitter::Require(const HttpRequest& req, Operation operation) const {
  hub::Require(gate_, req, req.matches[1], operation);
}

std::optional<HttpServer::Wait> Submitter::Later(const std::string& id, std::chrono::milliseconds wait,
                                                 std::function<void()> wake, const JobAnswer& answer,
                                                 HttpResponse& res) const {
  if (wait.count() > 0) {
    const std::uint64_t ticket = waiters_->Add(id, std::move(wake));
    // Looked at once the waiter is in place, so that no end is missed.
    const auto job = hub_.JobJson(id);
    if (job && !Finished(*job)) {
      return HttpServer::Wait{wait, answer, [waiters = waiters_, ticket] { waiters->Remove(ticket); }};
    }
    waiters_->Remove(ticket);
  }
  answer(res);
  return std::nullopt;
}

std::optional<HttpServer::Wait> Submitter::Submit(const HttpRequest& req, HttpResponse& res, const Command& command,
                                                  ToolRequest request, size_t lines, std::function<void()> wake) const {
  const auto wait = WaitOf(req);
  const std::string caller = gate_.CallerName(req.Header("Authorization"));
  Hub::Submitted submitted = hub_.Submit(req.matches[1], command, std::move(request), lines, StoredKeyOf(req, caller),
                                         Hub::Origin{caller, ""});
  const json& job = WithFailureStatus(submitted.job);
  const auto answer = [this, job](HttpResponse& out) {
    json now = hub_.JobJson(job["id"]).value_or(job);
    out.SetHeader("Location", now["location"].get<std::string>());
    SendJson(out, StatusOf(now), WithFailureStatus(now));
  };
  if (wait.count() == 0) {
    // As it was queued: 202, whatever has happened since; a repeat: 200.
    res.SetHeader("Location", job["location"].get<std::string>());
    SendJson(res, submitted.repeated ? 200 : StatusOf(job), job);
    return std::optional<HttpServer::Wait>();
  }
  return Later(job["id"], wait, std::move(wake), answer, res);
}

Hub::Submitted Submitter::SubmitPart(const HttpRequest& req, const std::string& register_id, const std::string& rollout,
                                     const Command& command, ToolRequest request) const {
  const std::string caller = gate_.CallerName(req.Header("Authorization"));
  std::optional<StoredKey> key = StoredKeyOf(req, caller);
  // A line feed is in no key of one register's command: the parts' keys
  // are apart from those and from each other.
  if (key) key->key += "\n" + register_id;
  return hub_.Submit(register_id, command, std::move(request), 0, key, Hub::Origin{caller, rollout});
}

std::optional<HttpServer::Wait> Submitter::LaterAll(const std::vector<std::string>& ids, std::chrono::milliseconds wait,
                                                    std::function<void()> wake, const JobAnswer& answer,
                                                    HttpResponse& res) const {
  if (wait.count() == 0 || ids.empty()) {
    answer(res);
    return std::nullopt;
  }
  // The jobs not yet heard finishing; the caller is woken once none is left.
  struct Left {
    std::mutex mutex;
    std::set<std::string> ids;
  };
  const auto left = std::make_shared<Left>();
  left->ids.insert(ids.begin(), ids.end());
  const auto finished = [left, wake](const std::string& id) {
    bool none = false;
    {
      std::lock_guard lock(left->mutex);
      none = left->ids.erase(id) > 0 && left->ids.empty();
    }
    if (none) wake();
  };
  std::vector<std::uint64_t> tickets;
  for (const std::string& id : left->ids) tickets.push_back(waiters_->Add(id, [finished, id] { finished(id); }));
  const auto remove = [waiters = waiters_, tickets] {
    for (const std::uint64_t ticket : tickets) waiters->Remove(ticket);
  };
  // Looked at once the waiters are in place, so that no end is missed.
  bool none_left = true;
  for (const std::string& id : ids) {
    const auto job = hub_.JobJson(id);
    if (!job || Finished(*job)) {
      std::lock_guard lock(left->mutex);
      left->ids.erase(id);
    }
  }
  {
    std::lock_guard lock(left->mutex);
    none_left = left->ids.empty();
  }
  if (!none_left) return HttpServer::Wait{wait, answer, remove};
  remove();
  answer(res);
  return std::nullopt;
}

}  // namespace varkel::hub
