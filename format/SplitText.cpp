/*
 * Cuts pieces off the front of a shrinking view until nothing is left.
 */
#include "format/SplitText.h"

namespace varkel {

std::vector<std::string> SplitText(std::string_view delimiter, std::string_view text) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    // An empty delimiter would be found at 0 and remove nothing, so the loop would never end.
    const size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text);
      break;
    }
    pieces.emplace_back(text.substr(0, at));
    text.remove_prefix(at + delimiter.size());
  }
  return pieces;
}

}  // namespace varkel
