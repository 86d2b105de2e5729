#include "api/AuditRequest.h"

#include <gtest/gtest.h>

#include "base/HubError.h"

namespace varkel::hub {
namespace {

Job::Time Utc(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms = 0) {
  using namespace std::chrono;
  return sys_days(year_month_day{year(y), month(m), day(d)}) + hours(hh) + minutes(mm) + seconds(ss) + milliseconds(ms);
}

TEST(AuditRequest, IsoTimes) {
  struct Case {
    const char* text;
    std::optional<Job::Time> time;
  };
  const Case cases[] = {
      {"2026-12-14", Utc(2026, 12, 14, 0, 0, 0)},
      {"2026-12-14T10:05:01Z", Utc(2026, 12, 14, 10, 5, 1)},
      {"2026-12-14T10:05:01.250Z", Utc(2026, 12, 14, 10, 5, 1, 250)},
      {"2026-12-14T10:05:01.2Z", Utc(2026, 12, 14, 10, 5, 1, 200)},
      {"2026-12-14T10:05:01.123456Z", Utc(2026, 12, 14, 10, 5, 1, 123)},
      {"2026-12-14T11:05:01+01:00", Utc(2026, 12, 14, 10, 5, 1)},
      {"2026-12-14T00:30:00-05:30", Utc(2026, 12, 14, 6, 0, 0)},
      {"2024-02-29T23:59:59Z", Utc(2024, 2, 29, 23, 59, 59)},
      {"2026-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-12-14T10:05:01", std::nullopt},  // a local time of which zone?
      {"2026-12-14T24:00:00Z", std::nullopt},
      {"2026-12-14T10:60:00Z", std::nullopt},
      {"2026-12-14T10:05Z", std::nullopt},
      {"2026-12-14T10:05:01.Z", std::nullopt},
      {"2026-12-14T10:05:01+0100", std::nullopt},
      {"2026-12-14T10:05:01Zx", std::nullopt},
      {"2026-12-14 10:05:01Z", std::nullopt},
      {"26-12-14", std::nullopt},
      {"+026-12-14", std::nullopt},
      {"2026-1-14T", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIsoTime(c.text), c.time) << c.text;
}

HttpRequest Query(HttpFields query) {
  HttpRequest req;
  req.query = std::move(query);
  return req;
}

TEST(AuditRequest, AQueryTakesItsFilters) {
  const AuditQuery all = AuditQueryOf(Query({}));
  EXPECT_EQ(all.register_id, "");
  EXPECT_FALSE(all.plu);
  EXPECT_EQ(all.since, Job::Time{});
  EXPECT_EQ(all.limit, kMaxAuditRows);
  const AuditQuery some = AuditQueryOf(
      Query({{"register", "till-1"}, {"plu", "65535"}, {"since", "2026-12-14T10:05:01Z"}, {"limit", "7"}}));
  EXPECT_EQ(some.register_id, "till-1");
  EXPECT_EQ(some.plu, 65535);
  EXPECT_EQ(some.since, Utc(2026, 12, 14, 10, 5, 1));
  EXPECT_EQ(some.limit, 7u);
}

TEST(AuditRequest, ABadFilterIsRefusedNamingIt) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"plu", "0"},  {"plu", "65536"}, {"plu", "-1"},     {"plu", "5x"},    {"plu", ""},     {"since", "now"},
      {"since", ""}, {"limit", "0"},   {"limit", "1001"}, {"limit", "ten"}, {"limit", "-5"},
  };
  for (const Case& c : cases) {
    try {
      AuditQueryOf(Query({{c.name, c.value}}));
      ADD_FAILURE() << c.name << "=" << c.value;
    } catch (const HubError& e) {
      EXPECT_EQ(e.Status(), 400);
      EXPECT_EQ(e.Where()["field"], c.name);
    }
  }
}

}  // namespace
}  // namespace varkel::hub
