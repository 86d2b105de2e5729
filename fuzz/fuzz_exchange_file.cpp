// The exchange-file loader on arbitrary bytes: decoding never grows the text
// beyond one character per input unit, a file without a byte-order mark is
// taken byte for byte, and the lines put back together with the terminators
// they were cut at give the decoded text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/TextFile.h"

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = varkel::DecodeToAnsi(std::string(bytes));

  if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    Check(text.size() <= size - 3);
  } else if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
    Check(text.size() <= (size - 2 + 1) / 2);
  } else {
    Check(text == bytes);
  }

  const auto lines = varkel::SplitLines(text);
  size_t at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    Check(at < text.size());  // no line starts past the end: no empty last line
    Check(line.find_first_of("\r\n") == std::string::npos);
    Check(text.compare(at, line.size(), line) == 0);
    at += line.size();
    if (at == text.size()) {
      Check(i + 1 == lines.size());  // only the last line may lack a terminator
      break;
    }
    Check(text[at] == '\r' || text[at] == '\n');
    at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
  }
  // Every byte is covered, and a final terminator added no empty line.
  Check(at == text.size());
  Check(lines.empty() == text.empty());
  return 0;
}
