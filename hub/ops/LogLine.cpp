#include "ops/LogLine.h"

#include <cstdio>
#include <stdexcept>

#include "model/Job.h"

namespace varkel::hub {
namespace {

// The length of the UTF-8 character at the start of `text`, 0 when its
// first byte begins none (a stray byte, an overlong form, a surrogate, a
// value beyond U+10FFFF, a cut-off sequence).
size_t CharacterLength(std::string_view text, char32_t& code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) {
    code = first;
    return 1;
  }
  size_t length = 0;
  char32_t min = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2, code = first & 0x1F, min = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, code = first & 0x0F, min = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, code = first & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Characters a terminal or a log viewer may act on instead of showing:
// C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
bool Unsafe(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029; }

std::string Hex(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A value's text, escaped for `format` (without the quotes around it).
// True in `quote` when a text value must be quoted.
std::string Escaped(std::string_view text, LogFormat format, bool& quote) {
  std::string out;
  quote = text.empty();
  while (!text.empty()) {
    char32_t code = 0;
    const size_t length = CharacterLength(text, code);
    if (length == 0) {
      // JSON holds Unicode only: the replacement character there.
      out += format == LogFormat::kText ? Hex("\\x%02X", static_cast<unsigned char>(text[0])) : "\\ufffd";
      quote = true;
      text.remove_prefix(1);
      continue;
    }
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
      quote = true;
    } else if (code == '\n') {
      out += "\\n";
      quote = true;
    } else if (code == '\r') {
      out += "\\r";
      quote = true;
    } else if (code == '\t') {
      out += "\\t";
      quote = true;
    } else if (Unsafe(code)) {
      out += format == LogFormat::kText && code < 0x80 ? Hex("\\x%02X", code) : Hex("\\u%04X", code);
      quote = true;
    } else {
      if (code == ' ' || code == '=') quote = true;
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

// Text and JSON alike: the Unicode escapes above are JSON's own, and the
// few others are the same in both.
std::string Value(const LogField& field, LogFormat format) {
  if (const auto* number = std::get_if<long long>(&field.value)) return std::to_string(*number);
  bool quote = false;
  std::string text = Escaped(std::get<std::string>(field.value), format, quote);
  if (format == LogFormat::kJson || quote) return '"' + text + '"';
  return text;
}

int Priority(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return 3;
    case LogLevel::kWarning: return 4;
    case LogLevel::kNotice: return 5;
    case LogLevel::kInfo: break;
  }
  return 6;
}

}  // namespace

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return "error";
    case LogLevel::kWarning: return "warning";
    case LogLevel::kNotice: return "notice";
    case LogLevel::kInfo: break;
  }
  return "info";
}

std::string FormatLine(const LogRecord& record, const LineStyle& style, std::chrono::system_clock::time_point now) {
  std::string line;
  if (style.journal) line = "<" + std::to_string(Priority(record.level)) + ">";
  if (style.format == LogFormat::kJson) {
    line += '{';
    if (!style.journal) line += "\"time\":\"" + IsoTime(now) + "\",";
    line += std::string("\"level\":\"") + LevelName(record.level) + '"';
    for (const LogField& field : record.fields) line += ",\"" + field.key + "\":" + Value(field, style.format);
    line += '}';
  } else {
    if (!style.journal) line += IsoTime(now) + ' ';
    line += LevelName(record.level);
    for (const LogField& field : record.fields) line += ' ' + field.key + '=' + Value(field, style.format);
  }
  line += '\n';
  return line;
}

LogFormat ParseLogFormat(std::string_view name) {
  if (name == "text") return LogFormat::kText;
  if (name == "json") return LogFormat::kJson;
  throw std::invalid_argument("the log format must be \"text\" or \"json\"");
}

}  // namespace varkel::hub
