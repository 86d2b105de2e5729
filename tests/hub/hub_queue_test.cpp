// One command at a time per register, registers in parallel, bounded
// queues, and a clean stop on SIGTERM.
#include <signal.h>

#include <asio.hpp>

#include <future>
#include <thread>

#include "HubFixture.h"

namespace varkel::testkit {
namespace {

using nlohmann::json;

// Runs a hub process over emulated registers, one of them slowed, and checks how it orders, bounds
// and ends the commands of its callers. A POST or GET on a register's goods is answered with a
// job's location. UntilRunning holds a test until that job has begun, and Finish yields the ended
// job. The tests about shutdown signal the process while other threads still wait on their jobs.
constexpr char kTwoGoods[] = R"({"goods": [{"plu": 1, "name": "A"}, {"plu": 2, "name": "B"}]})";

using HubQueueTest = HubTest;

TEST_F(HubQueueTest, ASlowRegisterNeverDelaysAnother) {
  StartHub(json::array({Slow("slow", 1500), Register("fast")}));
  const Answer slow = Client().Post("/api/v1/registers/slow/goods", kTwoGoods);
  ASSERT_EQ(slow.status, 202);
  // Without this the upload might still be queued, and the busy and running checks below would
  // depend on timing.
  UntilRunning(slow.location);
  // With wait the answer is held until the job has ended, hence 200; the same request without it
  // gets 202 in the next test.
  const Answer fast = Client().Get("/api/v1/registers/fast/goods?wait=60");
  EXPECT_EQ(fast.status, 200) << fast.raw;
  const Answer registers = Client().Get("/api/v1/registers");
  EXPECT_EQ(registers.body["registers"][0]["state"], "busy");
  EXPECT_EQ(registers.body["registers"][0]["running_job"], slow.body["id"]);
  // Asked after the fast register has answered: a job still running here proves the overlap by
  // order, with no time limit to tune.
  EXPECT_EQ(Client().Get(slow.location).body["state"], "running") << "the fast register waited for the slow one";
  EXPECT_EQ(Client().Finish(slow.location)["state"], "succeeded");
}

TEST_F(HubQueueTest, ARegisterRunsOneCommandAtATimeInOrder) {
  StartHub(json::array({Slow("slow", 500)}));
  const Answer first = Client().Post("/api/v1/registers/slow/goods", kTwoGoods);
  // Behind a running command the next is first in line; behind a queued one
  // (the lane not yet at it on a busy machine) it would be second.
  UntilRunning(first.location);
  const Answer second = Client().Get("/api/v1/registers/slow/goods");
  ASSERT_EQ(second.status, 202);
  EXPECT_EQ(second.body["state"], "queued");
  EXPECT_EQ(second.body["queue_position"], 1);
  const json a = Client().Finish(first.location);
  const json b = Client().Finish(second.location);
  EXPECT_EQ(a["state"], "succeeded");
  EXPECT_EQ(b["state"], "succeeded");
  // ISO times of one format compare as text.
  EXPECT_GE(b["started"].get<std::string>(), a["finished"].get<std::string>());
  EXPECT_EQ(b["result"]["goods"].size(), 2u) << "the read-out ran before the upload";
}

TEST_F(HubQueueTest, AFullQueueIsRefusedAtOnce) {
  StartHub(json::array({Slow("slow", 1000), Register("other")}), {{"queue_limit", 1}});
  const Answer running = Client().Post("/api/v1/registers/slow/goods", kTwoGoods);
  // The first upload must have left the queue; still waiting, it would fill the single place and
  // the second would get the 429.
  UntilRunning(running.location);
  const Answer queued = Client().Post("/api/v1/registers/slow/goods", kTwoGoods);
  EXPECT_EQ(queued.status, 202);
  const Answer refused = Client().Post("/api/v1/registers/slow/goods", kTwoGoods);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body["error"]["code"], "queue_full");
  EXPECT_EQ(Client().Get("/api/v1/registers/other/goods").status, 202) << "another register's queue is its own";
  // Neither the running nor the refused upload counts, only the one waiting.
  EXPECT_EQ(Client().Get("/api/v1/registers/slow").body["queue_length"], 1);
  EXPECT_EQ(Client().Finish(queued.location)["state"], "succeeded");
}

// On SIGTERM nothing but the running command waits out the grace: the
// queued one's caller hears at once that it stays queued (for the next
// start), and an idle connection closes while the running one still runs.
TEST_F(HubQueueTest, SigtermLetsTheRunningCommandFinishAndLeavesTheRestQueued) {
  // The grace is far longer than the command needs, so the command ends by itself and is not cut
  // off.
  StartHub(json::array({Slow("slow", 3000)}), {{"shutdown_grace_seconds", 60}});
  const Answer running = Client().Post("/api/v1/registers/slow/goods", kTwoGoods);
  UntilRunning(running.location);
  const Answer queued = Client().Get("/api/v1/registers/slow/goods");
  const int port = hub_->Port();
  auto wait_for = [port](const std::string& location) {
    // launch::async sends the request at once on a thread of its own; a deferred one would go out
    // only at get(), after the stop.
    return std::async(std::launch::async, [port, location] { return HubClient(port).Get(location + "?wait=60"); });
  };
  auto running_end = wait_for(running.location);
  auto queued_end = wait_for(queued.location);
  // A kept-alive connection between two requests.
  asio::io_context io;
  asio::ip::tcp::socket idle(io);
  idle.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  // HTTP/1.1 keeps the connection open unless told otherwise, so it stays idle after the answer.
  asio::write(idle, asio::buffer(std::string("GET /api/v1/registers HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  asio::streambuf answer;
  asio::read_until(idle, answer, "\r\n\r\n");
  // The waiting callers must be in before the stop: it takes no new ones.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(hub_->Pid(), SIGTERM);
  // Reads the rest of the answer, then the end of the connection.
  asio::error_code end;
  // This blocks until the hub closes the connection. An end of stream is the expected result, so
  // it goes into an error code instead of being thrown.
  asio::read(idle, answer, end);
  EXPECT_TRUE(end == asio::error::eof || end == asio::error::connection_reset) << end.message();
  const Answer q = queued_end.get();
  EXPECT_EQ(q.status, 200) << q.raw;
  EXPECT_EQ(q.body["state"], "queued") << q.raw;
  // A wait of zero only polls: timeout means the running command's caller has no answer yet,
  // though the other two are done.
  EXPECT_EQ(running_end.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the queued command or the idle connection waited for the running command's end";
  const Answer r = running_end.get();
  EXPECT_EQ(r.body["state"], "succeeded") << r.raw;
  EXPECT_EQ(hub_->Stop(), 0);
}

TEST_F(HubQueueTest, SigtermStopsARunThatOutlastsTheGrace) {
  StartHub(json::array({Slow("slow", 20000)}), {{"shutdown_grace_seconds", 1}});
  const Answer running = Client().Post("/api/v1/registers/slow/goods", kTwoGoods);
  UntilRunning(running.location);
  auto end = std::async(std::launch::async,
                        [port = hub_->Port(), l = running.location] { return HubClient(port).Get(l + "?wait=60"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(hub_->Pid(), SIGTERM);
  // Left to itself the run takes 40 s (two writes of 20 s each) and succeeds
  // within the wait; a failed run is one the hub stopped once its grace was
  // over, with no clock to read.
  const Answer r = end.get();
  EXPECT_EQ(r.body["state"], "failed") << r.raw;
  EXPECT_EQ(r.body["failure"]["kind"], "tool_failed");
  EXPECT_EQ(hub_->Stop(), 0);
}

}  // namespace
}  // namespace varkel::testkit
