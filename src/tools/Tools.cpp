/*
 * Both functions search a view of the input and build a new string, leaving the input as it was.
 */
#include "tools/Tools.h"

namespace varkel {

std::string TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  // Empty or all blanks; substr starting at npos would throw.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  // An empty text is found at every position without moving from, so the loop would not end.
  if (find.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + find.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace varkel
