#include "records/ExchangeLine.h"

#include "error/Error.h"
#include "platform/CodePage.h"
#include "tools/StrToInt.h"
#include "tools/Tools.h"

namespace varkel {

using platform::Ansi;

ExchangeLineReader::ExchangeLineReader(std::string_view line) : rest_(line.empty() ? line : line.substr(1)) {}

std::optional<std::string> ExchangeLineReader::Next() {
  const size_t at = rest_.find(kFieldSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  std::string field(rest_.substr(0, at));
  rest_.remove_prefix(at + kFieldSeparator.size());
  return field;
}

std::optional<std::string> ExchangeLineReader::Last() {
  const size_t at = rest_.find('"');
  if (at == std::string_view::npos) return std::nullopt;
  std::string field(rest_.substr(0, at));
  rest_ = {};
  return field;
}

int32_t RecordNumberField(std::string_view field) {
  const std::string trimmed = TrimSpaces(field);
  const size_t first = trimmed.find_first_not_of('0');
  return StrToInt(first == std::string::npos ? std::string() : trimmed.substr(first));
}

int32_t OptionalNumberField(std::string_view field) { return field.empty() ? 0 : StrToInt(field); }

std::string OutOfRangeMessage(int field_number, std::string_view what) {
  return "pole nr " + std::to_string(field_number) + " (" + std::string(what) + ") poza zakresem 0..65535";
}

std::string NulMessage(int field_number, std::string_view what_utf8) {
  std::string message = "pole nr " + std::to_string(field_number);
  if (!what_utf8.empty()) message += " (" + std::string(what_utf8) + ")";
  return Ansi(message + " zawiera znak o kodzie 0");
}

bool RejectLine(const char* tag, int32_t NrLinii, std::string_view komunikat) {
  TError::Current().adderr(9000005, tag,
                           "Linia: " + std::to_string(int64_t{NrLinii} + 1) + ", " + std::string(komunikat));
  return false;
}

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string line = "\"";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += kFieldSeparator;
    line += fields[i];
  }
  return line + "\"";
}

}  // namespace varkel
