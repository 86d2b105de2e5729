#include "support/SystemText.h"

#include <cerrno>
#include <cstring>

namespace varkel::testkit {

std::string NoSuchFileText() { return std::strerror(ENOENT); }

}  // namespace varkel::testkit
