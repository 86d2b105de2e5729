// The hub's health, its registers' reachability and its metrics, against
// emulated registers; the metrics read by Prometheus's own text parser
// (python3-prometheus-client).
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "HubFixture.h"
#include "varkel/Version.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

// Checks what a hub reports about itself and its registers while emulators are stopped and started
// under it. Reachability comes from two sources, periodic probes or the outcome of commands, and
// the tests set probe_seconds to 1 or 0 to look at one at a time. Probe results are awaited by
// polling, whereas a command's result can be checked as soon as its job has finished. For metrics,
// the scraped text goes through a Python parser into JSON, where single samples are looked up by
// name and labels.
constexpr char kToken[] = "s3cret-token-0123456789";

class HubHealthTest : public HubTest {
 protected:
  // Each call is a new request, so two calls may see different probes. Tests that compare several
  // fields of one state keep a copy.
  json Reachability(const std::string& id) { return Client().Get("/api/v1/registers/" + id).body["reachability"]; }
  // Polls until `done` holds; a hang guard only, far beyond any period.
  static bool Within(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tried before the deadline, so one that already holds returns at once
    // without sleeping.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Restarts register `id`'s emulator on the port it had.
  void RestartEmulator(const std::string& id, int port) {
    EmulatorProcess::Options options;
    options.tcp = false;
    options.extra_args = {"--tcp", "127.0.0.1:" + std::to_string(port)};
    // The new emulator starts before the assignment destroys the old one, so the old one must be
    // stopped first or the port is still taken. The database is the same, so the register keeps
    // its contents.
    emulators_[id] = std::make_unique<EmulatorProcess>(Db(id), options);
  }
};

// A monitor on the same machine asks without the token; every other request
// still needs it, and so does the health from another machine.
TEST_F(HubHealthTest, HealthNeedsNoTokenFromThisMachine) {
  // Listening on every interface lets the request to the machine's other address arrive; port 0
  // lets the system choose a free one.
  StartHub(json::array({Register("till-1")}), {{"token", kToken}, {"listen", "0.0.0.0:0"}});
  // This client is given no token, unlike the one from Client(), which gets 200 for the metrics
  // below.
  HubClient monitor(hub_->Port());
  const Answer health = monitor.Get("/api/v1/health");
  EXPECT_EQ(health.status, 200) << health.raw;
  EXPECT_EQ(health.body["status"], "ok");
  EXPECT_EQ(health.body["journal"], "writable");
  EXPECT_EQ(health.body["registers"]["till-1"]["state"], "idle");
  EXPECT_EQ(monitor.Get("/api/v1/registers").status, 401);
  EXPECT_EQ(monitor.Get("/metrics").status, 401);
  EXPECT_EQ(Client().Get("/metrics").status, 200);

  const std::string other = OtherAddress();
  // The loopback checks above have already run by now; only the part that needs a second address
  // is skipped.
  if (other.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  httplib::Client remote(other, hub_->Port());
  const auto refused = remote.Get("/api/v1/health");
  // The result is empty when the connection itself failed, so it must be checked before the status
  // is read through it.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  const auto served = remote.Get("/api/v1/health", {{"Authorization", std::string("Bearer ") + kToken}});
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
}

// A monitor that asks often makes the hub write nothing: the journal, its
// WAL and the state folder stay as they were across 200 health answers.
TEST_F(HubHealthTest, HealthAnswersWriteNothing) {
  StartHub(json::array({Register("till-1")}), {{"probe_seconds", 0}});
  ASSERT_EQ(Run("GET", "/api/v1/registers/till-1/sales")["state"], "succeeded");
  const std::filesystem::path state = dir_.Path("hub") + "/state";
  const auto stamps = [&] {
    std::string out;
    for (const auto& entry : std::filesystem::directory_iterator(state)) {
      std::error_code ec;
      const auto size = entry.is_regular_file() ? entry.file_size(ec) : 0;
      out += entry.path().filename().string() + " " + std::to_string(size) + " " +
             std::to_string(entry.last_write_time(ec).time_since_epoch().count()) + "\n";
    }
    return out;
  };
  const std::string before = stamps();
  ASSERT_NE(before.find("journal.db-wal"), std::string::npos) << before;
  for (int i = 0; i < 200; ++i) {
    const Answer health = Client().Get("/api/v1/health");
    ASSERT_EQ(health.status, 200) << health.raw;
  }
  EXPECT_EQ(stamps(), before);
}

// A register that goes away is found unreachable by the next probes, and
// reachable again once it is back; `since` follows each change.
TEST_F(HubHealthTest, TheProbeFollowsARegisterThatGoesAndComesBack) {
  const json till = Register("till-1");
  // The port is kept because the emulator must come back where the hub's settings expect it.
  const int port = till["tcp_port"];
  StartHub(json::array({till}), {{"probe_seconds", 1}});
  ASSERT_TRUE(Within([&] { return Reachability("till-1")["reachable"] == true; })) << Reachability("till-1");
  EXPECT_EQ(Reachability("till-1")["source"], "probe");
  const json up = Reachability("till-1");

  emulators_["till-1"]->Stop();
  ASSERT_TRUE(Within([&] { return Reachability("till-1")["reachable"] == false; })) << Reachability("till-1");
  const json down = Reachability("till-1");
  EXPECT_EQ(down["source"], "probe");
  // The times are compared as text, which works as long as their format sorts in time order.
  EXPECT_GT(down["since"].get<std::string>(), up["since"].get<std::string>());
  // Polling every 50 ms sees the change well before the next probe a second later, so the check
  // that found the register gone is still the latest one.
  EXPECT_EQ(down["since"], down["checked"]);
  const Answer health = Client().Get("/api/v1/health");
  EXPECT_EQ(health.status, 200) << "an unreachable register is not the hub's ill health";
  EXPECT_EQ(health.body["registers"]["till-1"]["reachable"], false);

  RestartEmulator("till-1", port);
  ASSERT_TRUE(Within([&] { return Reachability("till-1")["reachable"] == true; })) << Reachability("till-1");
  EXPECT_GT(Reachability("till-1")["since"].get<std::string>(), down["since"].get<std::string>());
  // And the register still serves the commands as before.
  EXPECT_EQ(Run("GET", "/api/v1/registers/till-1/sales")["state"], "succeeded");
}

// Without probes, a command's outcome is what the register shows.
TEST_F(HubHealthTest, ACommandsOutcomeTellsReachability) {
  const json till = Register("till-1");
  const int port = till["tcp_port"];
  StartHub(json::array({till}), {{"probe_seconds", 0}});
  // Before any command has run the state is unknown, which is null and not false.
  EXPECT_EQ(Reachability("till-1"),
            json::parse(R"({"reachable": null, "checked": null, "since": null, "source": null})"));
  emulators_["till-1"]->Stop();
  const json failed = Run("GET", "/api/v1/registers/till-1/sales");
  EXPECT_EQ(failed["failure"]["kind"], "register_unreachable");
  EXPECT_EQ(Reachability("till-1")["reachable"], false);
  EXPECT_EQ(Reachability("till-1")["source"], "command");
  // The command serves as the check, so its finishing time is taken over exactly.
  EXPECT_EQ(Reachability("till-1")["checked"], failed["finished"]);

  RestartEmulator("till-1", port);
  const json succeeded = Run("GET", "/api/v1/registers/till-1/sales");
  EXPECT_EQ(succeeded["state"], "succeeded");
  // `since` moves too, because the state changed from unreachable to reachable. The extra
  // parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(Reachability("till-1"), (json{{"reachable", true},
                                          {"checked", succeeded["finished"]},
                                          {"since", succeeded["finished"]},
                                          {"source", "command"}}));
}

// The metrics as Prometheus reads them: families by name, each sample's
// labels and value.
json ParsedMetrics(const std::string& text, const std::string& file) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(file, std::ios::binary) << text;
  const char* script =
      "import json, sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "out = {}\n"
      "for f in text_string_to_metric_families(open(sys.argv[1], encoding='utf-8').read()):\n"
      "    out[f.name] = {'type': f.type, 'samples': [\n"
      "        {'name': s.name, 'labels': s.labels, 'value': s.value} for s in f.samples]}\n"
      "print(json.dumps(out))\n";
  const ProgramResult parsed = RunProgram(VARKEL_PYTHON3, {"-c", script, file});
  EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
  // If the parser printed nothing, an empty object stands in, so that json::parse does not throw
  // on top of the failure already recorded.
  return json::parse(parsed.out.empty() ? "{}" : parsed.out);
}

// Labels must match exactly, not as a subset. A missing sample fails the test and gives -1, which
// none of the expectations below would accept.
double Value(const json& family, const std::string& name, const json& labels) {
  for (const json& s : family["samples"]) {
    if (s["name"] == name && s["labels"] == labels) return s["value"];
  }
  ADD_FAILURE() << "no sample " << name << labels << " in " << family;
  return -1;
}

TEST_F(HubHealthTest, MetricsAreReadByPrometheusItself) {
  StartHub(json::array({Register("till-1"), Register("till-2")}), {{"probe_seconds", 0}});
  EXPECT_EQ(Run("GET", "/api/v1/registers/till-1/sales")["state"], "succeeded");
  EXPECT_EQ(Client().Get("/api/v1/registers/nowhere").status, 404);
  const Answer scrape = Client().Get("/metrics");
  ASSERT_EQ(scrape.status, 200);
  EXPECT_EQ(scrape.content_type, "text/plain; version=0.0.4; charset=utf-8");
  const json m = ParsedMetrics(scrape.raw, dir_.Path("metrics.txt"));

  EXPECT_EQ(m["varkel_hub_jobs"]["type"], "counter");
  EXPECT_EQ(Value(m["varkel_hub_jobs"], "varkel_hub_jobs_total",
                  {{"register", "till-1"}, {"operation", "sales"}, {"outcome", "succeeded"}}),
            1);
  EXPECT_EQ(m["varkel_hub_jobs"]["samples"].size(), 1u);
  EXPECT_EQ(m["varkel_hub_job_run_seconds"]["type"], "histogram");
  const json timed = {{"register", "till-1"}, {"operation", "sales"}};
  EXPECT_EQ(Value(m["varkel_hub_job_run_seconds"], "varkel_hub_job_run_seconds_count", timed), 1);
  EXPECT_EQ(Value(m["varkel_hub_job_run_seconds"], "varkel_hub_job_run_seconds_bucket",
                  {{"register", "till-1"}, {"operation", "sales"}, {"le", "+Inf"}}),
            1);
  EXPECT_GT(Value(m["varkel_hub_job_run_seconds"], "varkel_hub_job_run_seconds_sum", timed), 0);
  EXPECT_EQ(m["varkel_hub_queue_length"]["type"], "gauge");
  EXPECT_EQ(Value(m["varkel_hub_queue_length"], "varkel_hub_queue_length", {{"register", "till-2"}}), 0);
  // Known for the register that ran a command, absent for the other.
  EXPECT_EQ(Value(m["varkel_hub_register_reachable"], "varkel_hub_register_reachable", {{"register", "till-1"}}), 1);
  EXPECT_EQ(m["varkel_hub_register_reachable"]["samples"].size(), 1u);
  EXPECT_EQ(m["varkel_hub_http_responses"]["type"], "counter");
  EXPECT_EQ(Value(m["varkel_hub_http_responses"], "varkel_hub_http_responses_total", {{"code", "202"}}), 1);
  EXPECT_EQ(Value(m["varkel_hub_http_responses"], "varkel_hub_http_responses_total", {{"code", "404"}}), 1);
  EXPECT_GE(Value(m["varkel_hub_http_responses"], "varkel_hub_http_responses_total", {{"code", "200"}}), 1);
  EXPECT_GT(Value(m["varkel_hub_journal_bytes"], "varkel_hub_journal_bytes", json::object()), 0);
  // The process series as Prometheus' own clients give them: the hub's
  // memory (more than a megabyte, less than the machine), its start (after
  // the year 2020) and its version.
  EXPECT_EQ(m["process_resident_memory_bytes"]["type"], "gauge");
  const double resident = Value(m["process_resident_memory_bytes"], "process_resident_memory_bytes", json::object());
  EXPECT_GT(resident, 1 << 20);
  EXPECT_LT(resident, 64.0 * (1ull << 30));
  EXPECT_EQ(m["process_start_time_seconds"]["type"], "gauge");
  EXPECT_GT(Value(m["process_start_time_seconds"], "process_start_time_seconds", json::object()), 1.58e9);
  EXPECT_EQ(m["varkel_hub_build_info"]["type"], "gauge");
  EXPECT_EQ(Value(m["varkel_hub_build_info"], "varkel_hub_build_info", {{"version", VARKEL_VERSION}}), 1);
}

}  // namespace
}  // namespace varkel::testkit
