// Where the lines of an exchange file or of ERROR.PSN end: CR LF, a lone CR
// or a lone LF when read, CR LF when written. Pure: no state, never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varkel {

// Lines ended by CR LF, a lone CR or a lone LF. A terminator at the very end
// adds no empty line; empty lines inside the text are kept.
std::vector<std::string> SplitLines(std::string_view text);

// The same lines as views into `text`, which must outlive them.
std::vector<std::string_view> LineViews(std::string_view text);

// The bytes of `lines`, each followed by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

}  // namespace varkel
