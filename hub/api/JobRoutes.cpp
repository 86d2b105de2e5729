#include "api/JobRoutes.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "api/JsonList.h"
#include "api/Requests.h"
#include "base/HubError.h"

namespace varkel::hub {

using nlohmann::json;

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
  // A job of a register the token may not read is refused as the register
  // would be, but to the token that asked for it: one that may only write
  // follows its own jobs. An unknown job is 404 for every token.
  // A token that may read every register needs no look at the job: a
  // job's load rebuilds a read-out's result from its exchange file, too
  // dear to do twice for every caller that follows a job.
  const auto readable_job = [&hub, &gate](const HttpRequest& req, const std::string& id) {
    const std::string authorization = req.Header("Authorization");
    if (gate.EveryRegister(authorization, Operation::kRead)) return;
    const auto job = hub.JobJson(id);
    if (job && (*job)["caller"] != gate.CallerName(authorization)) {
      Require(gate, req, (*job)["register"].get<std::string>(), Operation::kRead);
    }
  };
  s.RouteWaiting("GET", std::string("/api/v1/jobs/") + kId,
                 [&hub, later, readable_job](const HttpRequest& req, HttpResponse& res, std::function<void()> wake) {
                   const std::string id = req.matches[1];
                   readable_job(req, id);
                   const auto answer = [&hub, id](HttpResponse& out) {
                     auto job = hub.JobJson(id);
                     if (!job) throw HubError(404, "unknown_job", "no job \"" + id + "\" (or it is long gone)");
                     out.SetHeader("Location", (*job)["location"].get<std::string>());
                     SendJson(out, 200, WithFailureStatus(*job));
                   };
                   return later(id, WaitOf(req), std::move(wake), answer, res);
                 });
  s.Route("GET", std::string("/api/v1/jobs/") + kId + "/exchange-file",
          [&hub, readable_job](const HttpRequest& req, HttpResponse& res) {
            readable_job(req, req.matches[1]);
            const auto file = hub.ExchangeFile(req.matches[1]);
            if (!file)
              throw HubError(404, "no_exchange_file", "this job has no exchange file (not a finished read-out)");
            res.SetContent(*file, "application/octet-stream");
          });
}

}  // namespace varkel::hub
