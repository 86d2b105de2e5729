// A test's own emulated registers and hub: registers named by id, each on an
// emulator of its own, and a hub that serves them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HubHarness.h"
#include "support/Emulator.h"

namespace varkel::testkit {

class HubTest : public ::testing::Test {
 protected:
  HubTest() : dir_("hub") {}

  // Starts an emulator for register `id` (with `args`, e.g. faults) and
  // gives its settings entry.
  nlohmann::json Register(const std::string& id, const std::vector<std::string>& args = {}) {
    EmulatorProcess::Options options;
    options.extra_args = args;
    auto emulator = std::make_unique<EmulatorProcess>(Db(id), options);
    const int port = emulator->Port();
    emulators_[id] = std::move(emulator);
    return {{"id", id},         {"model", "neo"}, {"link", "LAN"}, {"host", "127.0.0.1"},
            {"tcp_port", port}, {"timeout", 3000}};
  }
  std::string Db(const std::string& id) const { return dir_.Path(id + ".db"); }
  // A register whose every goods write is answered `ms` late.
  nlohmann::json Slow(const std::string& id, int ms) {
    nlohmann::json r = Register(id, {"--fault", "PLUIns:*:delay=" + std::to_string(ms)});
    r["timeout"] = ms + 5000;
    return r;
  }

  // Starts the hub with these registers and any other settings, once the
  // one started before has stopped: they share a state directory, which
  // one hub holds at a time. `args` go on its command line.
  void StartHub(const nlohmann::json& registers, nlohmann::json settings = nlohmann::json::object(),
                const std::vector<std::string>& args = {}) {
    settings["registers"] = registers;
    hub_.reset();
    hub_ = std::make_unique<HubProcess>(settings, dir_.Path("hub"), args);
    client_ = std::make_unique<HubClient>(hub_->Port(), settings.value("token", ""));
  }

  HubClient& Client() { return *client_; }

  // Polls until the job is running.
  void UntilRunning(const std::string& location) {
    for (int i = 0; i < 500; ++i) {
      if (Client().Get(location).body["state"] == "running") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << location << " never ran";
  }

  // Queues a command and waits for its job to finish; the finished job.
  nlohmann::json Run(const std::string& method, const std::string& target, const std::string& body = "",
                     const std::string& type = "application/json") {
    Answer a = method == "GET"    ? Client().Get(target)
               : method == "POST" ? Client().Post(target, body, type)
                                  : Client().Delete(target);
    EXPECT_EQ(a.status, 202) << a.raw;
    EXPECT_EQ(a.location, a.body.value("location", ""));
    return Client().Finish(a.location);
  }

  TestTempDir dir_;
  std::map<std::string, std::unique_ptr<EmulatorProcess>> emulators_;
  std::unique_ptr<HubProcess> hub_;
  std::unique_ptr<HubClient> client_;
};

}  // namespace varkel::testkit
