#include "ops/Health.h"

#include <gtest/gtest.h>

namespace varkel::hub {
namespace {

using nlohmann::json;

const json kRegisters = json::parse(R"([
  {"id": "till-1", "state": "busy", "queue_length": 2, "model": "neo",
   "reachability": {"reachable": true, "checked": "2026-12-14T10:00:00.000Z",
                    "since": "2026-12-14T09:00:00.000Z", "source": "probe"}},
  {"id": "till-2", "state": "idle", "queue_length": 0, "model": "combo",
   "reachability": {"reachable": null, "checked": null, "since": null, "source": null}}])");

TEST(Health, UpWithAWritableJournal) {
  const HealthAnswer a = HealthOf("", kRegisters);
  EXPECT_TRUE(a.up);
  EXPECT_EQ(a.body, json::parse(R"({"status": "ok", "journal": "writable", "registers": {
      "till-1": {"state": "busy", "queue_length": 2, "reachable": true},
      "till-2": {"state": "idle", "queue_length": 0, "reachable": null}}})"));
}

// Whatever keeps the journal from recording, the answer says it and no more.
TEST(Health, AJournalThatTakesNoWritesMakesTheHubUnavailable) {
  for (const char* fault : {"not writable", "gone or replaced"}) {
    const HealthAnswer a = HealthOf(fault, kRegisters);
    EXPECT_FALSE(a.up);
    EXPECT_EQ(a.body, (json{{"status", "unavailable"}, {"journal", fault}}));
  }
}

}  // namespace
}  // namespace varkel::hub
