// The reconciler's way to the hub: its attempts and scans are jobs like any
// other, queued on the register's own queue in the name of "desired", and
// their states are the jobs'.
#pragma once

#include "desired/Reconciler.h"
#include "jobs/Hub.h"

namespace varkel::hub {

// The name the reconciler's jobs are asked in.
inline constexpr const char* kDesiredCaller = "desired";

// The job as the reconciler sees it, its failure as its resource names it
// with the register's errors.
DesiredJob DesiredJobOf(const Job& job);

class HubDesiredHost : public DesiredHost {
 public:
  explicit HubDesiredHost(Hub& hub) : hub_(hub) {}

  std::string SubmitApply(const DesiredRecord& record) override;
  std::string SubmitScan(const DesiredRecord& record, bool drift_check) override;
  std::optional<DesiredJob> JobOf(const std::string& job_id) override;
  bool Cancel(const std::string& job_id) override;
  std::optional<std::string> JobFor(const DesiredRecord& record) override;
  std::optional<DesiredLane> LaneOf(const std::string& register_id) override;

 private:
  std::string Submit(const DesiredRecord& record, const Command& command, nlohmann::json input);

  Hub& hub_;
};

}  // namespace varkel::hub
