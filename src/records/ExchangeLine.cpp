/*
 * Words the refusals of an exchange line and converts the fields several record kinds share. The
 * messages are composed as UTF-8 and pass through Ansi, except the plain ASCII "brak pola nr <n>";
 * RejectLine reports them under one code.
 */
#include "records/ExchangeLine.h"

#include "error/Error.h"
#include "platform/CodePage.h"
#include "tools/StrToInt.h"
#include "tools/Tools.h"

namespace varkel {

using platform::Ansi;

std::string MissingEndMessage(int n, const char* missing_utf8) {
  return missing_utf8 ? Ansi(missing_utf8) : "brak pola nr " + std::to_string(n);
}

std::string NulMessage(int n, const char* name_utf8) {
  std::string message = "pole nr " + std::to_string(n);
  if (name_utf8) message += " (" + std::string(name_utf8) + ")";
  return Ansi(message + " zawiera znak o kodzie 0");
}

std::string OutOfRangeMessage(int n, const char* what_utf8) {
  return Ansi("pole nr " + std::to_string(n) + " (" + what_utf8 + ") poza zakresem 0..65535");
}

bool RejectLine(const char* tag, int32_t NrLinii, std::string_view komunikat) {
  TError::Current().adderr(9000005, tag,
                           "Linia: " + std::to_string(int64_t{NrLinii} + 1) + ", " + std::string(komunikat));
  return false;
}

int32_t RecordNumberField(std::string_view field) {
  const std::string trimmed = TrimSpaces(field);
  // Blank and all-zero fields leave nothing here, so StrToInt throws and no line can name record
  // 0.
  const size_t first = trimmed.find_first_not_of('0');
  return StrToInt(first == std::string::npos ? std::string() : trimmed.substr(first));
}

int32_t OptionalNumberField(std::string_view field) { return field.empty() ? 0 : StrToInt(field); }

std::string NameField(std::string_view field) { return ConvertPolishChars(field, kCp852, kCp1250); }

}  // namespace varkel
