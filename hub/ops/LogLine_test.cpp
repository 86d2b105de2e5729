#include "ops/LogLine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varkel::hub {
namespace {

using nlohmann::json;

// 2026-12-17T10:05:01.250Z
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797501901250LL));

std::string Text(const LogRecord& record, bool journal = false) {
  return FormatLine(record, {LogFormat::kText, journal}, kNow);
}
std::string Json(const LogRecord& record, bool journal = false) {
  return FormatLine(record, {LogFormat::kJson, journal}, kNow);
}

TEST(LogLineTest, TextHasTheTimeTheLevelAndPairsJsonOneObject) {
  const LogRecord record{LogLevel::kWarning,
                         {{"event", "job"},
                          {"register", "till-1"},
                          {"error_code", 1050LL},
                          {"error", "Numer stawki PTU spoza zakresu 0..6"},
                          {"empty", ""}}};
  EXPECT_EQ(Text(record),
            "2026-12-17T10:05:01.250Z warning event=job register=till-1 error_code=1050 "
            "error=\"Numer stawki PTU spoza zakresu 0..6\" empty=\"\"\n");
  EXPECT_EQ(Json(record),
            "{\"time\":\"2026-12-17T10:05:01.250Z\",\"level\":\"warning\",\"event\":\"job\",\"register\":\"till-1\","
            "\"error_code\":1050,\"error\":\"Numer stawki PTU spoza zakresu 0..6\",\"empty\":\"\"}\n");
}

// journald reads the priority from the prefix and stamps the line itself.
TEST(LogLineTest, ForTheJournalThePriorityLeadsAndNoTime) {
  const struct {
    LogLevel level;
    const char* text;
  } cases[] = {{LogLevel::kError, "<3>error msg=x\n"},
               {LogLevel::kWarning, "<4>warning msg=x\n"},
               {LogLevel::kNotice, "<5>notice msg=x\n"},
               {LogLevel::kInfo, "<6>info msg=x\n"}};
  for (const auto& c : cases) EXPECT_EQ(Text({c.level, {{"msg", "x"}}}, true), c.text);
  EXPECT_EQ(Json({LogLevel::kInfo, {{"msg", "x"}}}, true), "<6>{\"level\":\"info\",\"msg\":\"x\"}\n");
}

// A value from outside (a description, a register's id, a path a caller
// sent) cannot begin a line of its own or pass for another field.
TEST(LogLineTest, NoValueForgesALineOrAField) {
  const struct {
    std::string value;
    std::string text;  // as the text line writes it
  } cases[] = {
      {"a\nlevel=error msg=forged", R"("a\nlevel=error msg=forged")"},
      {"a\r\nb", R"("a\r\nb")"},
      {"x register=other", R"("x register=other")"},
      {"a=b", R"("a=b")"},
      {"say \"hi\" \\", R"("say \"hi\" \\")"},
      {"tab\tbell\aesc\x1b[31mdel\x7f", R"("tab\tbell\x07esc\x1B[31mdel\x7F")"},
      {"nel\xc2\x85"
       "csi\xc2\x9b",
       R"("nel\u0085csi\u009B")"},                                // C1 controls, as UTF-8
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", R"("ls\u2028ps\u2029")"},  // Unicode line breaks
      {"bad\xff\xc3", R"("bad\xFF\xC3")"},                        // not UTF-8, cut off
      {"over\xc0\xaf"
       "sur\xed\xa0\x80",
       R"("over\xC0\xAFsur\xED\xA0\x80")"},            // overlong, surrogate
      {"Zażółć gęślą jaźń", "\"Zażółć gęślą jaźń\""},  // kept as it is
      {"żółw", "żółw"},
  };
  for (const auto& c : cases) {
    const LogRecord record{LogLevel::kInfo, {{"error", c.value}, {"code", "x"}}};
    const std::string text = Text(record, true);
    EXPECT_EQ(text, "<6>info error=" + c.text + " code=x\n") << c.value;
    const std::string line = Json(record, true);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.value;
    for (const std::string& l : {text, line}) {
      for (const char* breaker : {"\r", "\x1b", "\x7f", "\xc2\x85", "\xe2\x80\xa8"}) {
        EXPECT_EQ(l.find(breaker), std::string::npos) << c.value;
      }
    }
    // The JSON reads back as the same value where it was UTF-8.
    const json object = json::parse(line.substr(3));
    EXPECT_EQ(object.size(), 3u) << line;
    EXPECT_EQ(object["code"], "x");
    if (c.value.find("bad") != 0 && c.value.find("over") != 0) {
      EXPECT_EQ(object["error"], c.value);
    }
  }
}

TEST(LogLineTest, TheFormatIsTextOrJson) {
  EXPECT_EQ(ParseLogFormat("text"), LogFormat::kText);
  EXPECT_EQ(ParseLogFormat("json"), LogFormat::kJson);
  EXPECT_THROW(ParseLogFormat("JSON"), std::invalid_argument);
}

}  // namespace
}  // namespace varkel::hub
