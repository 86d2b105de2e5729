#include "ops/Metrics.h"

#include <algorithm>
#include <cstdio>

#include "platform/ProcessMemory.h"
#include "varkel/Version.h"

namespace varkel::hub {
namespace {

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n";
  out += std::string("# TYPE ") + name + " " + type + "\n";
}

std::string Label(const char* name, std::string_view value) {
  return std::string(name) + "=\"" + EscapeLabel(value) + "\"";
}

// Milliseconds as seconds, exactly: 1234 -> "1.234".
std::string Seconds(long long ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
  return text;
}

// The bound as Prometheus users know it: 100 -> "0.1", 2500 -> "2.5", 60000 -> "60".
std::string Bound(long long ms) {
  std::string text = Seconds(ms);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string OutcomeOf(const JobNews& news) {
  if (news.state == JobState::kSucceeded) return "succeeded";
  return news.failure ? KindName(*news.failure) : "failed";
}

// The process series, as Prometheus' own clients name and word them.
std::string ProcessSeries(const Metrics::Process& process) {
  std::string out;
  if (const auto resident = process.resident_bytes ? process.resident_bytes() : std::nullopt) {
    Family(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    out += "process_resident_memory_bytes " + std::to_string(*resident) + "\n";
  }
  Family(out, "process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(process.started.time_since_epoch());
  out += "process_start_time_seconds " + Seconds(since_epoch.count()) + "\n";
  Family(out, "varkel_hub_build_info", "gauge", "The hub's version, as its label; always 1.");
  out += "varkel_hub_build_info{" + Label("version", process.version) + "} 1\n";
  return out;
}

// Each shown register's desired states: the state it is in (a series for
// each state, as Prometheus' own state sets do), what is left to write, and
// how long ago the register was last found holding it.
void DesiredSeries(std::string& out, const std::vector<Metrics::RegisterNow>& registers,
                   const std::function<bool(const std::string&)>& hidden, std::chrono::system_clock::time_point now) {
  const bool any = std::any_of(registers.begin(), registers.end(), [&hidden](const Metrics::RegisterNow& r) {
    return !r.desired.empty() && !hidden(r.id);
  });
  if (!any) return;
  const auto labels = [](const Metrics::RegisterNow& r, const Metrics::DesiredNow& d) {
    return Label("register", r.id) + "," + Label("kind", d.kind);
  };
  Family(out, "varkel_hub_desired_state", "gauge",
         "1 for the state each desired state of a register is in (converged, pending, applying, failed, drifted), 0 "
         "for the others.");
  for (const Metrics::RegisterNow& r : registers) {
    if (hidden(r.id)) continue;
    for (const Metrics::DesiredNow& d : r.desired) {
      for (const char* state : Metrics::kDesiredStates) {
        out += "varkel_hub_desired_state{" + labels(r, d) + "," + Label("state", state) + "} " +
               (d.state == state ? "1" : "0") + "\n";
      }
    }
  }
  Family(out, "varkel_hub_desired_pending_items", "gauge",
         "Items the register does not yet hold as its desired state has them: to add, change or delete; absent while "
         "unknown.");
  for (const Metrics::RegisterNow& r : registers) {
    if (hidden(r.id)) continue;
    for (const Metrics::DesiredNow& d : r.desired) {
      if (!d.pending) continue;
      out += "varkel_hub_desired_pending_items{" + labels(r, d) + "} " + std::to_string(*d.pending) + "\n";
    }
  }
  Family(out, "varkel_hub_desired_seconds_since_verified", "gauge",
         "Seconds since the register was last found holding its desired state; absent while never.");
  for (const Metrics::RegisterNow& r : registers) {
    if (hidden(r.id)) continue;
    for (const Metrics::DesiredNow& d : r.desired) {
      if (!d.last_verified) continue;
      // A time ahead of the scrape's (a clock set back) is no time ago.
      const auto ago = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(now - *d.last_verified),
                                std::chrono::milliseconds(0));
      out += "varkel_hub_desired_seconds_since_verified{" + labels(r, d) + "} " + Seconds(ago.count()) + "\n";
    }
  }
}

}  // namespace

Metrics::Process Metrics::ThisProcess() {
  return {std::chrono::system_clock::now(), &platform::ResidentBytes, VARKEL_VERSION};
}

std::string EscapeLabel(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

void Metrics::Heard(const JobNews& news) {
  std::lock_guard lock(mutex_);
  if (news.state == JobState::kRunning) {
    running_.insert(news.id);
    return;
  }
  if (news.state != JobState::kSucceeded && news.state != JobState::kFailed) return;
  ++jobs_[{news.register_id, news.operation, OutcomeOf(news)}];
  // A job that never ran (cancelled while queued) has no run time.
  if (running_.erase(news.id) == 0) return;
  Histogram& h = run_time_[{news.register_id, news.operation}];
  const long long ms = news.run_time.count();
  for (size_t i = 0; i < kBucketsMs.size(); ++i) {
    if (ms <= kBucketsMs[i]) {
      ++h.at_most[i];
      break;
    }
  }
  ++h.count;
  h.sum_ms += ms;
}

void Metrics::Answered(int status) {
  std::lock_guard lock(mutex_);
  ++answers_[status];
}

std::string Metrics::Text(const std::vector<RegisterNow>& registers, std::uint64_t journal_bytes, const Shown& shown,
                          std::chrono::system_clock::time_point now) const {
  const std::function<bool(const std::string&)> hidden = [&shown](const std::string& register_id) {
    return shown && !shown(register_id);
  };
  std::lock_guard lock(mutex_);
  std::string out;
  Family(out, "varkel_hub_jobs_total", "counter",
         "Commands finished, by register, operation and outcome (succeeded or the failure's kind).");
  for (const auto& [key, count] : jobs_) {
    const auto& [register_id, operation, outcome] = key;
    if (hidden(register_id)) continue;
    out += "varkel_hub_jobs_total{" + Label("register", register_id) + "," + Label("operation", operation) + "," +
           Label("outcome", outcome) + "} " + std::to_string(count) + "\n";
  }
  Family(out, "varkel_hub_job_run_seconds", "histogram", "How long commands ran, from their start to their end.");
  for (const auto& [key, h] : run_time_) {
    if (hidden(key.first)) continue;
    const std::string labels = Label("register", key.first) + "," + Label("operation", key.second);
    std::uint64_t cumulative = 0;
    for (size_t i = 0; i < kBucketsMs.size(); ++i) {
      cumulative += h.at_most[i];
      out += "varkel_hub_job_run_seconds_bucket{" + labels + ",le=\"" + Bound(kBucketsMs[i]) + "\"} " +
             std::to_string(cumulative) + "\n";
    }
    out += "varkel_hub_job_run_seconds_bucket{" + labels + ",le=\"+Inf\"} " + std::to_string(h.count) + "\n";
    out += "varkel_hub_job_run_seconds_sum{" + labels + "} " + Seconds(h.sum_ms) + "\n";
    out += "varkel_hub_job_run_seconds_count{" + labels + "} " + std::to_string(h.count) + "\n";
  }
  Family(out, "varkel_hub_queue_length", "gauge", "Commands waiting for the register, the running one not counted.");
  for (const RegisterNow& r : registers) {
    if (hidden(r.id)) continue;
    out += "varkel_hub_queue_length{" + Label("register", r.id) + "} " + std::to_string(r.queue_length) + "\n";
  }
  Family(out, "varkel_hub_register_reachable", "gauge",
         "1 when the register was last found reachable, 0 when not; absent while unknown.");
  for (const RegisterNow& r : registers) {
    if (!r.reachable || hidden(r.id)) continue;
    out += "varkel_hub_register_reachable{" + Label("register", r.id) + "} " + (*r.reachable ? "1" : "0") + "\n";
  }
  DesiredSeries(out, registers, hidden, now);
  Family(out, "varkel_hub_http_responses_total", "counter", "HTTP answers written, by status code.");
  for (const auto& [status, count] : answers_) {
    out += "varkel_hub_http_responses_total{code=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
  }
  Family(out, "varkel_hub_journal_bytes", "gauge", "The job journal's size on disk, its kept files included.");
  out += "varkel_hub_journal_bytes " + std::to_string(journal_bytes) + "\n";
  out += ProcessSeries(process_);
  return out;
}

}  // namespace varkel::hub
