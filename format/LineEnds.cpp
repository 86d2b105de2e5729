/*
 * Cuts text into lines and joins lines into text. SplitLines and LineViews share ForEachLine, so
 * they agree on every line end. What JoinCrLf writes splits back into the same lines as long as
 * none of them contains a CR or LF.
 */
#include "format/LineEnds.h"

namespace varkel {
namespace {

// Hands each line of `text` to `take`, so that copies and views share one cut.
template <class Take>
void ForEachLine(std::string_view text, Take take) {
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    take(text.substr(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise end a second, empty line: "a\r\nb" is
    // two lines, not three.
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last terminator is still a line, so "a" and "a\n" both give one.
  if (start < n) take(text.substr(start));
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::vector<std::string_view> LineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  ForEachLine(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string data;
  size_t total = 0;
  // The 2 is the CR LF after each line; with the whole size reserved the appends need no
  // reallocation.
  for (const auto& line : lines) total += line.size() + 2;
  data.reserve(total);
  for (const auto& line : lines) {
    data.append(line);
    data.append("\r\n");
  }
  return data;
}

}  // namespace varkel
