#include "support/SystemText.h"

#include <cerrno>
#include <cstring>

namespace varkel::testing {

std::string NoSuchFileText() { return std::strerror(ENOENT); }

}  // namespace varkel::testing
