#include "api/Submitter.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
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

}  // namespace varkel::hub
