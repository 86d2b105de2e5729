#include "api/JobRoutes.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/JsonList.h"
#include "api/Requests.h"
#include "base/HubError.h"

namespace varkel::hub {

using nlohmann::json;

namespace {

HubError UnknownJob(const std::string& id) {
  return HubError(404, "unknown_job", "no job \"" + id + "\" (or it is long gone)");
}

}  // namespace

void AddJobRoutes(HttpServer& s, Hub& hub, const Gate& gate, const Submitter& submitter) {
  // Answers with the job now, or once it has finished or the wait is over.
  const auto later = [&submitter](const std::string& id, std::chrono::milliseconds wait, std::function<void()> wake,
                                  const Submitter::JobAnswer& answer, HttpResponse& res) {
    return submitter.Later(id, wait, std::move(wake), answer, res);
  };

  // A token sees the jobs of the registers it may read, and no others.
  s.Route("GET", "/api/v1/jobs", [&hub, &gate](const HttpRequest& req, HttpResponse& res) {
    const size_t limit = LimitOf(req);
    const std::string register_id = req.Param("register");
    if (!register_id.empty() || gate.EveryRegister(req.Header("Authorization"), Operation::kRead)) {
      if (!register_id.empty()) Require(gate, req, register_id, Operation::kRead);
      json recent = hub.RecentJobs(limit, register_id);
      for (json& job : recent) WithFailureStatus(job);
      res.SetContent(ListText("jobs", std::move(recent.get_ref<json::array_t&>())), kJson);
      return;
    }
    // The newest of each readable register's newest: created times are of
    // one width, so their text sorts as they do.
    std::vector<json> jobs;
    for (const std::string& id : Readable(gate, req, hub.Config())) {
      for (json& job : hub.RecentJobs(limit, id)) jobs.push_back(std::move(WithFailureStatus(job)));
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const json& a, const json& b) {
      return a["created"].get<std::string>() > b["created"].get<std::string>();
    });
    if (jobs.size() > limit) jobs.resize(limit);
    res.SetContent(ListText("jobs", std::move(jobs)), kJson);
  });
  // A job of a register the token may not read is, to that token, a job
  // that is not there: ids run in order, and a refusal naming the register
  // would let a token walk them to learn the registers beyond its rights.
  // The token that asked for a job sees it: one that may only write follows
  // its own jobs. A token that may read every register needs no look at
  // the job: a job's load rebuilds a read-out's result from its exchange
  // file, too dear to do twice for every caller that follows a job.
  const auto hidden = [&hub, &gate](const HttpRequest& req, const std::string& id) {
    const std::string authorization = req.Header("Authorization");
    if (gate.EveryRegister(authorization, Operation::kRead)) return false;
    const auto job = hub.JobJson(id);
    return job && (*job)["caller"] != gate.CallerName(authorization) &&
           !gate.Allows(authorization, (*job)["register"].get<std::string>(), Operation::kRead);
  };
  s.RouteWaiting("GET", std::string("/api/v1/jobs/") + kId,
                 [&hub, later, hidden](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
                   const std::string id = req.matches[1];
                   // The wait is read first, as it is for a job that is not there.
                   const auto wait = WaitOf(req);
                   if (hidden(req, id)) throw UnknownJob(id);
                   const auto answer = [&hub, id](HttpResponse& out) {
                     auto job = hub.JobJson(id);
                     if (!job) throw UnknownJob(id);
                     out.SetHeader("Location", (*job)["location"].get<std::string>());
                     SendJson(out, 200, WithFailureStatus(*job));
                   };
                   return later(id, wait, std::move(wake), answer, res);
                 });
  s.Route("GET", std::string("/api/v1/jobs/") + kId + "/exchange-file",
          [&hub, hidden](const HttpRequest& req, HttpResponse& res) {
            const auto file = hidden(req, req.matches[1]) ? std::nullopt : hub.ExchangeFile(req.matches[1]);
            if (!file)
              throw HubError(404, "no_exchange_file", "this job has no exchange file (not a finished read-out)");
            res.SetContent(*file, "application/octet-stream");
          });
}

}  // namespace varkel::hub
