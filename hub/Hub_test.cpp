#include "Hub.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "HubError.h"
#include "Records.h"

namespace varkel::hub {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const Command kPriceList{3, "price-list", "goods", &PriceListItems};

// A hub whose tool is a stand-in: every read-out gives the same price list,
// and a register on TCP port 1 ("held") waits while the test holds it.
class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hub-hub-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    std::ofstream(dir_ / "posnet_pl.lng") << "0 OK\r\n";
    PriceList(1);
    const fs::path tool = dir_ / "tool.sh";
    // Arguments: model, link, host, port, time-out, command, exchange file.
    // Like the tool, it takes the hub's ERROR.PSN away as it begins.
    std::ofstream(tool) << "#!/bin/sh\n"
                        << "rm -f ERROR.PSN\n"
                        << "if [ \"$4\" = 1 ]; then while [ -e " << Hold() << " ]; do sleep 0.02; done; fi\n"
                        << "cp " << (dir_ / "readout.txt").string() << " \"$7\"\n";
    ::chmod(tool.c_str(), 0755);
    settings_.varkel = tool;
    settings_.posnet_lng = dir_ / "posnet_pl.lng";
    settings_.work_dir = dir_ / "work";
    for (const auto& [id, port] : {std::pair{"held", 1}, std::pair{"free", 2}}) {
      RegisterSettings r;
      r.id = id;
      r.model = "neo";
      r.link = "LAN";
      r.host = "127.0.0.1";
      r.tcp_port = port;
      settings_.registers.push_back(r);
    }
  }
  void TearDown() override {
    Release();
    hub_.reset();
    fs::remove_all(dir_);
  }

  // The read-out every run gives: `goods` lines of about 100 bytes.
  void PriceList(int goods) {
    std::ofstream out(dir_ / "readout.txt", std::ios::binary);
    for (int plu = 1; plu <= goods; ++plu) {
      out << "\"" << plu << "\",\"Towar numer " << plu << " z dluga nazwa\",\"590000000" << plu
          << "\",\"12.34\",\"\",\"\",\"1\",\"0\",\"1\",\"2\",\"0\"\r\n";
    }
  }
  std::string Hold() const { return (dir_ / "hold").string(); }
  void HoldTheHeldRegister() { std::ofstream(Hold()) << "x"; }
  void Release() { fs::remove(Hold()); }

  Hub& Start() {
    hub_ = std::make_unique<Hub>(settings_);
    return *hub_;
  }
  std::string ReadOut(const std::string& register_id) {
    ToolRequest request;
    request.arguments = {"3", kExchangeFile};
    request.read_output = true;
    return hub_->Submit(register_id, kPriceList, request)["id"];
  }
  // The job's state once it is not `from` any more (or after 20 s).
  std::string StateAfter(const std::string& id, const std::string& from) {
    for (int i = 0; i < 2000; ++i) {
      const auto job = hub_->JobJson(id);
      if (!job) return "forgotten";
      if ((*job)["state"] != from) return (*job)["state"];
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return from;
  }
  json Finished(const std::string& id) {
    StateAfter(id, "queued");
    StateAfter(id, "running");
    return hub_->JobJson(id).value_or(json());
  }
  bool Known(const std::string& id) { return hub_->JobJson(id).has_value(); }

  fs::path dir_;
  Settings settings_;
  std::unique_ptr<Hub> hub_;
};

// Many big read-outs: the kept ones hold no more than kept_bytes together
// (each holds at least its exchange file and its items' JSON text), the
// oldest go first, the newest stays.
TEST_F(HubTest, KeptReadOutsStayWithinKeptBytes) {
  PriceList(1000);
  settings_.kept_bytes = 8 << 20;
  Start();
  std::vector<std::string> ids;
  for (int i = 0; i < 60; ++i) {
    ids.push_back(ReadOut("free"));
    ASSERT_EQ(Finished(ids.back())["state"], "succeeded");
  }
  const json newest = *hub_->JobJson(ids.back());
  ASSERT_EQ(newest["result"]["goods"].size(), 1000u);
  const size_t least = hub_->ExchangeFile(ids.back())->size() + newest["result"].dump().size();
  size_t kept = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!Known(ids[i])) {
      EXPECT_EQ(kept, 0u) << ids[i] << " was forgotten before an older one";
      EXPECT_FALSE(hub_->ExchangeFile(ids[i])) << ids[i];
      continue;
    }
    ++kept;
  }
  EXPECT_LE(kept * least, settings_.kept_bytes) << kept << " read-outs of " << least << " bytes each were kept";
  EXPECT_GE(kept, 2u) << "far fewer were kept than kept_bytes allows";
}

// A job is kept until kept_jobs newer ones have finished.
TEST_F(HubTest, KeptJobsAreCounted) {
  settings_.kept_jobs = 3;
  Start();
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(ReadOut("free"));
    Finished(ids.back());
  }
  const std::vector<bool> known = {Known(ids[0]), Known(ids[1]), Known(ids[2]), Known(ids[3]), Known(ids[4])};
  EXPECT_EQ(known, (std::vector<bool>{false, false, true, true, true}));
}

// However little kept_bytes allows, the newest finished job stays for its
// caller, and queued and running jobs are never forgotten.
TEST_F(HubTest, TheNewestAndTheUnfinishedAreAlwaysKept) {
  PriceList(200);
  settings_.kept_bytes = 1;
  Start();
  HoldTheHeldRegister();
  const std::string running = ReadOut("held");
  ASSERT_EQ(StateAfter(running, "queued"), "running");
  const std::string queued = ReadOut("held");
  std::string previous;
  for (int i = 0; i < 3; ++i) {
    const std::string id = ReadOut("free");
    EXPECT_EQ(Finished(id)["result"]["goods"].size(), 200u);
    if (!previous.empty()) {
      EXPECT_FALSE(Known(previous));
    }
    previous = id;
  }
  EXPECT_EQ(hub_->JobJson(running).value_or(json())["state"], "running");
  EXPECT_EQ(hub_->JobJson(queued).value_or(json())["state"], "queued");
  Release();
  EXPECT_EQ(Finished(queued)["state"], "succeeded");
  EXPECT_FALSE(Known(running));
  EXPECT_TRUE(hub_->ExchangeFile(queued));
}

// A stop fails the queued commands at once; the running one keeps its grace
// and finishes.
TEST_F(HubTest, AStopFailsTheQueuedAtOnceAndLetsTheRunningFinish) {
  Start();
  HoldTheHeldRegister();
  const std::string running = ReadOut("held");
  ASSERT_EQ(StateAfter(running, "queued"), "running");
  const std::string queued[] = {ReadOut("held"), ReadOut("held")};
  auto stop = std::async(std::launch::async, [this] { hub_->Shutdown(std::chrono::seconds(60)); });
  for (const auto& id : queued) {
    EXPECT_EQ(StateAfter(id, "queued"), "failed") << "a queued command waited for the running one";
    const json job = hub_->JobJson(id).value_or(json());
    EXPECT_EQ(job["failure"]["kind"], "cancelled");
    EXPECT_EQ(job["failure"]["message"], "the hub stopped before the command ran");
    EXPECT_FALSE(job["finished"].is_null());
  }
  EXPECT_EQ(hub_->JobJson(running).value_or(json())["state"], "running");
  try {
    ReadOut("free");
    ADD_FAILURE() << "a stopping hub took a command";
  } catch (const HubError& e) {
    EXPECT_EQ(e.Status(), 503);
  }
  EXPECT_EQ(hub_->RegisterJson("held").value_or(json())["last"]["outcome"], "failed");
  Release();
  stop.get();
  EXPECT_EQ(hub_->JobJson(running).value_or(json())["state"], "succeeded");
}

// Observers hear each job's changes in their order, a failure with its kind.
TEST_F(HubTest, ObserversHearEveryChangeInOrder) {
  const fs::path tool = dir_ / "tool.sh";
  std::ofstream(tool) << "#!/bin/sh\n"
                      << "if [ \"$4\" = 1 ]; then printf 'x' > ERROR.PSN; exit 0; fi\n"
                      << "rm -f ERROR.PSN\n"
                      << "cp " << (dir_ / "readout.txt").string() << " \"$7\"\n";
  Start();
  std::mutex heard_mutex;
  std::vector<std::string> heard;
  hub_->Observe([&](const JobNews& news) {
    std::lock_guard lock(heard_mutex);
    heard.push_back(news.register_id + " " + StateName(news.state) +
                    (news.failure ? std::string(" ") + KindName(*news.failure) : std::string()));
  });
  Finished(ReadOut("free"));
  Finished(ReadOut("held"));
  std::lock_guard lock(heard_mutex);
  EXPECT_EQ(heard, (std::vector<std::string>{"free queued", "free running", "free succeeded", "held queued",
                                             "held running", "held failed tool_failed"}));
}

// A change comes while the observers still hear of the one before: both
// are heard, and the hub goes on.
TEST_F(HubTest, AChangeWhileObserversHearAnotherWaitsItsTurn) {
  Start();
  std::atomic<int> heard{0};
  std::thread second;
  hub_->Observe([&](const JobNews&) {
    if (heard++ > 0) return;
    // The other change takes the hub's lock and waits for the observers.
    second = std::thread([&] { ReadOut("free"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  auto first = std::async(std::launch::async, [&] { return ReadOut("free"); });
  if (first.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the hub hangs";
    std::_Exit(1);
  }
  second.join();
  EXPECT_EQ(Finished(first.get())["state"], "succeeded");
  EXPECT_GE(heard.load(), 2);
}

}  // namespace
}  // namespace varkel::hub
