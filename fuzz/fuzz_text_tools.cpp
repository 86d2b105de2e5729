// The text helpers on arbitrary bytes: no crash, and the properties the
// parsers rely on hold.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/TextFile.h"
#include "tools/Tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // 0 to 4 covers the sets 1 to 3 and an unknown number on either side.
  const int a = data[0] % 5;
  const int b = data[1] % 5;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::string converted = varkel::ConvertPolishChars(text, a, b);
  if (converted.size() != text.size()) std::abort();
  const std::string trimmed = varkel::TrimSpaces(text);
  if (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.back() == ' ')) std::abort();

  const auto pieces = varkel::SplitText(";", text);
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) joined += (i ? ";" : "") + pieces[i];
  // A trailing delimiter gives no last piece: "a;" joins to "a" and matches only with the ";" put
  // back.
  if (joined != text && joined + ";" != text) std::abort();

  // Only the size can be compared, since newlines already in the text come back as ";".
  if (varkel::ReplaceAll(varkel::ReplaceAll(text, ";", "\n"), "\n", ";").size() != text.size()) std::abort();

  const auto lines = varkel::SplitLines(text);
  size_t bytes = 0;
  for (const auto& line : lines) bytes += line.size();
  // Cutting drops the terminators, so the lines together never hold more bytes than the text.
  if (bytes > text.size()) std::abort();
  (void)varkel::DecodeToAnsi(text);
  return 0;
}
