#include "api/AuditRequest.h"

#include <charconv>

#include "base/HubError.h"

namespace varkel::hub {
namespace {

// The whole of `text` as a number of exactly `digits` digits.
std::optional<int> Digits(std::string_view text, size_t digits) {
  if (text.size() != digits) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-' || text.front() == '+') {
    return std::nullopt;
  }
  return value;
}

// "+01:00", "-05:30" or "Z": the offset from UTC; nothing for anything else.
std::optional<std::chrono::minutes> Offset(std::string_view text) {
  if (text == "Z") return std::chrono::minutes(0);
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
  const auto hours = Digits(text.substr(1, 2), 2);
  const auto minutes = Digits(text.substr(4, 2), 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  const std::chrono::minutes offset(*hours * 60 + *minutes);
  return text[0] == '+' ? offset : -offset;
}

[[noreturn]] void Bad(const char* field, const std::string& message) {
  throw HubError(400, "bad_request", message, nlohmann::json{{"field", field}});
}

}  // namespace

std::optional<Job::Time> ParseIsoTime(std::string_view text) {
  using namespace std::chrono;
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = Digits(text.substr(0, 4), 4);
  const auto m = Digits(text.substr(5, 2), 2);
  const auto d = Digits(text.substr(8, 2), 2);
  if (!y || !m || !d) return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
  if (!date.ok()) return std::nullopt;
  Job::Time time = sys_days(date);
  text.remove_prefix(10);
  if (text.empty()) return time;
  if (text.size() < 10 || text[0] != 'T' || text[3] != ':' || text[6] != ':') return std::nullopt;
  const auto hh = Digits(text.substr(1, 2), 2);
  const auto mm = Digits(text.substr(4, 2), 2);
  const auto ss = Digits(text.substr(7, 2), 2);
  if (!hh || !mm || !ss || *hh > 23 || *mm > 59 || *ss > 59) return std::nullopt;
  time += hours(*hh) + minutes(*mm) + seconds(*ss);
  text.remove_prefix(9);
  if (!text.empty() && text.front() == '.') {
    size_t digits = 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 1 || digits > 10) return std::nullopt;
    // Milliseconds are what the trail holds: finer digits are dropped.
    std::string fraction(text.substr(1, digits - 1));
    fraction.resize(3, '0');
    time += milliseconds(*Digits(fraction.substr(0, 3), 3));
    text.remove_prefix(digits);
  }
  const auto offset = Offset(text);
  if (!offset) return std::nullopt;
  return time - *offset;
}

AuditQuery AuditQueryOf(const HttpRequest& req) {
  AuditQuery query;
  query.limit = kMaxAuditRows;
  query.register_id = req.Param("register");
  if (req.HasParam("plu")) {
    const std::string text = req.Param("plu");
    long long plu = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), plu);
    if (ec != std::errc() || end != text.data() + text.size() || plu < 1 || plu > 65535) {
      Bad("plu", "\"plu\" must be a goods number from 1 to 65535");
    }
    query.plu = plu;
  }
  if (req.HasParam("since")) {
    const auto since = ParseIsoTime(req.Param("since"));
    if (!since) Bad("since", "\"since\" must be an ISO-8601 time such as 2026-12-14T10:05:01Z");
    query.since = *since;
  }
  if (req.HasParam("limit")) {
    const std::string text = req.Param("limit");
    size_t limit = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size() || limit < 1 || limit > kMaxAuditRows) {
      Bad("limit", "\"limit\" must be a number of rows from 1 to " + std::to_string(kMaxAuditRows));
    }
    query.limit = limit;
  }
  return query;
}

}  // namespace varkel::hub
