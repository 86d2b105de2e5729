// The hub's figures for Prometheus, in its text exposition format (version
// 0.0.4): commands finished by register, operation and outcome; how long
// they ran (a histogram by register and operation); HTTP answers by status;
// and, as the hub gives them when scraped, each register's queue length and
// reachability, the state of each of its desired states (one series a
// state, 1 for the one it is in), the items still to write and the seconds
// since it was last verified, and the journal's size on disk; and the process's own
// series under the names Prometheus' client libraries give them (resident
// memory, start time) with the hub's version as varkel_hub_build_info. Fed
// by the hub's job news and the server's answers, from any thread; a scrape
// sees every news told before it. A scrape may be held to some registers:
// it then gives no series of any other register, and every series of the
// hub as a whole. The desired states' families are written only when a
// register shown holds one, so a hub without any scrapes as it always has.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "model/Job.h"

namespace varkel::hub {

class Metrics {
 public:
  // One of a register's desired states as it stands when scraped.
  struct DesiredNow {
    std::string kind, state;               // "goods" | "barcodes"; "converged", "pending", ...
    std::optional<long long> pending = 0;  // items still to add, change or delete; nothing while unknown
    std::optional<std::chrono::system_clock::time_point> last_verified;  // nothing while never verified
  };
  // A register as it stands when scraped.
  struct RegisterNow {
    std::string id;
    size_t queue_length = 0;
    std::optional<bool> reachable;         // nothing while unknown
    std::vector<DesiredNow> desired = {};  // none: the page and the scrape tell nothing of them
  };

  // What the process series tell: by default this process's own.
  struct Process {
    std::chrono::system_clock::time_point started;
    std::function<std::optional<std::uint64_t>()> resident_bytes;  // nothing when not known
    std::string version;
  };
  static Process ThisProcess();  // started now, its memory from the platform, the build's version

  Metrics() : Metrics(ThisProcess()) {}
  explicit Metrics(Process process) : process_(std::move(process)) {}

  void Heard(const JobNews& news);
  void Answered(int status);
  // Whether a scrape gives a register's series; none (empty) gives every register's.
  using Shown = std::function<bool(const std::string& register_id)>;
  // `now`: what the seconds since a desired state was verified count to.
  std::string Text(const std::vector<RegisterNow>& registers, std::uint64_t journal_bytes, const Shown& shown = {},
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

  // The states a desired state may be in, in the order their series are written.
  static constexpr std::array<const char*, 5> kDesiredStates{"converged", "pending", "applying", "failed", "drifted"};

  // The histogram's upper bounds, in milliseconds: 1 ms (a command on a
  // LAN register takes about 5) to 10 min (a full upload over a slow line).
  static constexpr std::array<long long, 18> kBucketsMs{1,    2,    5,    10,    25,    50,    100,    250,    500,
                                                        1000, 2500, 5000, 10000, 30000, 60000, 120000, 300000, 600000};

 private:
  struct Histogram {
    std::array<std::uint64_t, kBucketsMs.size()> at_most{};  // per bound, not yet cumulative
    std::uint64_t count = 0;
    long long sum_ms = 0;
  };

  const Process process_;
  mutable std::mutex mutex_;
  std::set<std::string> running_;  // jobs heard starting, not yet finishing
  std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t> jobs_;
  std::map<std::pair<std::string, std::string>, Histogram> run_time_;
  std::map<int, std::uint64_t> answers_;
};

// A label's value as the exposition format quotes it: \, " and line feed escaped.
std::string EscapeLabel(std::string_view value);

}  // namespace varkel::hub
