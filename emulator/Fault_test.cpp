/*
 * Checks how fault texts are parsed and how a plan picks the fault for each request. The first two
 * tests feed ParseFault directly, once with texts it must accept and once with texts it must
 * refuse. The last builds a FaultPlan from parsed texts and calls Next in a fixed order, since
 * every call moves the counters that later expectations rest on.
 */
#include "emulator/Fault.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace emulator {
namespace {

TEST(FaultTest, ParsesEachKindOfFault) {
  struct Case {
    const char* text;
    const char* request;
    std::uint32_t count;
    Fault::Kind kind;
    std::uint32_t value;
  };
  // A count of "*" comes back as 0, and kinds without a number leave value at 0.
  const Case cases[] = {
      {"PLUIns:2:delay=3000", "PLUIns", 2, Fault::Kind::kDelay, 3000},
      {"PLURead:1:status=1234", "PLURead", 1, Fault::Kind::kStatus, 1234},
      {"Hello:1:refuse", "Hello", 1, Fault::Kind::kRefuse, 0},
      {"any:3:drop", "any", 3, Fault::Kind::kDrop, 0},
      {"PLUStatRead:*:corrupt", "PLUStatRead", 0, Fault::Kind::kCorrupt, 0},
      {"BarcodeDelAllForPLU:7:status=4391887", "BarcodeDelAllForPLU", 7, Fault::Kind::kStatus, 4391887},
  };
  for (const auto& c : cases) {
    const Fault f = ParseFault(c.text);
    EXPECT_EQ(f.request, c.request) << c.text;
    EXPECT_EQ(f.count, c.count) << c.text;
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.value, c.value) << c.text;
  }
}

TEST(FaultTest, RefusesWhatItCannotCarryOut) {
  // "PLUInsert" is no request kind, refuse is accepted for "Hello" but not here for "PLUIns", and
  // 99999999999 does not fit 32 bits.
  for (const char* text : {"PLUIns", "PLUIns:1", "PLUInsert:1:drop", "PLUIns:0:drop", "PLUIns:x:drop", "PLUIns:1:delay",
                           "PLUIns:1:delay=", "PLUIns:1:delay=-5", "PLUIns:1:status=1e3", "PLUIns:1:explode",
                           "PLUIns:1:drop=1", "PLUIns:1:refuse", "any:1:status=99999999999"}) {
    EXPECT_THROW(ParseFault(text), std::invalid_argument) << text;
  }
}

TEST(FaultTest, PlanCountsEachKindAndAnyRequestOverTheWholeRun) {
  FaultPlan plan({ParseFault("PLURead:2:status=5"), ParseFault("any:4:drop"), ParseFault("Hello:2:refuse")});
  EXPECT_FALSE(plan.Next("Hello"));
  EXPECT_FALSE(plan.Next("PLURead"));        // any 1
  EXPECT_FALSE(plan.Next("PLUIns"));         // any 2
  // Second PLURead, so its named fault fires although "any" stands only at 3.
  const auto second = plan.Next("PLURead");  // any 3
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, Fault::Kind::kStatus);
  const auto fourth = plan.Next("PLUIns");  // any 4
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->kind, Fault::Kind::kDrop);
  // Third PLURead and fifth request: a numbered fault fires once.
  EXPECT_FALSE(plan.Next("PLURead"));
  const auto hello = plan.Next("Hello");  // handshakes are not requests
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->kind, Fault::Kind::kRefuse);
}

}  // namespace
}  // namespace emulator
