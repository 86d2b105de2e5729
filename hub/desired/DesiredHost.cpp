#include "desired/DesiredHost.h"

#include "jobs/CommandTable.h"

namespace varkel::hub {
namespace {

using nlohmann::json;

bool Goods(const DesiredRecord& record) { return record.kind != "barcodes"; }

}  // namespace

DesiredJob DesiredJobOf(const Job& job) {
  DesiredJob seen;
  seen.state = job.state;
  seen.result = job.result;
  if (job.failure) {
    seen.failure = KindName(*job.failure);
    seen.failure_body = {{"kind", seen.failure}, {"message", job.failure_message}, {"errors", job.errors}};
  }
  return seen;
}

std::string HubDesiredHost::Submit(const DesiredRecord& record, const Command& command, json input) {
  ToolRequest request;
  if (!input.is_null()) {
    request.input = input.dump();
    request.parsed_input = std::make_shared<const json>(std::move(input));
  }
  const Hub::Submitted submitted =
      hub_.Submit(record.register_id, command, std::move(request), 0, std::nullopt, Hub::Origin{kDesiredCaller, ""});
  return submitted.job["id"].get<std::string>();
}

std::string HubDesiredHost::SubmitApply(const DesiredRecord& record) {
  return Submit(record, Goods(record) ? kGoodsSyncApply : kBarcodesSyncApply, record.body);
}

std::string HubDesiredHost::SubmitScan(const DesiredRecord& record, bool drift_check) {
  if (drift_check) return Submit(record, Goods(record) ? kGoodsDrift : kBarcodesDrift, nullptr);
  // Read whole, as a drift check reads: the known state is what it checks.
  json input = record.body;
  input["basis"] = "register";
  return Submit(record, Goods(record) ? kGoodsSyncPreview : kBarcodesSyncPreview, std::move(input));
}

std::optional<DesiredJob> HubDesiredHost::JobOf(const std::string& job_id) {
  const auto job = hub_.JobNow(job_id);
  if (!job) return std::nullopt;
  return DesiredJobOf(*job);
}

bool HubDesiredHost::Cancel(const std::string& job_id) {
  return hub_.CancelQueued(job_id, "the desired state this attempt applies was replaced or discarded before it ran");
}

std::optional<std::string> HubDesiredHost::JobFor(const DesiredRecord& record) {
  const bool goods = Goods(record);
  const std::vector<std::string> operations =
      record.role == DesiredJobRole::kApply
          ? std::vector<std::string>{(goods ? kGoodsSyncApply : kBarcodesSyncApply).operation}
          : std::vector<std::string>{(goods ? kGoodsDrift : kBarcodesDrift).operation,
                                     (goods ? kGoodsSyncPreview : kBarcodesSyncPreview).operation};
  // Looked for only when the hub went between a mark and its job's record:
  // the job is then among the register's newest.
  for (const json& listed : hub_.RecentJobs(50, record.register_id)) {
    if (listed["caller"] != kDesiredCaller) continue;
    bool named = false;
    for (const std::string& operation : operations) named = named || listed["operation"] == operation;
    if (!named) continue;
    const std::string id = listed["id"].get<std::string>();
    const auto job = hub_.JobNow(id);
    if (job && job->created >= record.marked) return id;
  }
  return std::nullopt;
}

std::optional<DesiredLane> HubDesiredHost::LaneOf(const std::string& register_id) {
  const auto lane = hub_.LaneOf(register_id);
  if (!lane) return std::nullopt;
  return DesiredLane{!lane->busy, lane->reachability.reachable};
}

}  // namespace varkel::hub
