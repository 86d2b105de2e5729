// One line of the hub's log, in either form an operator reads. Text: the
// time, the level, then key=value pairs, a value quoted when it is empty or
// holds a space, a quote, '=' or a character that needs escaping. JSON: one
// object per line. Whatever a value holds (a register's description, a path
// a caller sent), a line stays one line: line breaks, control characters,
// the Unicode line separators and bytes that are not UTF-8 are escaped, so
// no value can begin a line of its own or pass for another field.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varkel::hub {

enum class LogLevel { kError, kWarning, kNotice, kInfo };
enum class LogFormat { kText, kJson };

struct LogField {
  std::string key;  // the hub's own names: letters and '_'
  std::variant<std::string, long long> value;
};

struct LogRecord {
  LogLevel level = LogLevel::kInfo;
  std::vector<LogField> fields;
};

struct LineStyle {
  LogFormat format = LogFormat::kText;
  // For the system journal: the line begins with the syslog priority
  // ("<6>") and carries no time, which the journal records itself.
  bool journal = false;
};

const char* LevelName(LogLevel level);

// The line, '\n' included, as written at `now`.
std::string FormatLine(const LogRecord& record, const LineStyle& style, std::chrono::system_clock::time_point now);

// "text" or "json"; throws std::invalid_argument for anything else.
LogFormat ParseLogFormat(std::string_view name);

}  // namespace varkel::hub
