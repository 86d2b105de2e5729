/*
 * Takes both texts from strerror, so they follow the process's current locale.
 */
#include "support/SystemText.h"

#include <cerrno>
#include <cstring>

namespace varkel::testkit {

std::string NoSuchFileText() { return std::strerror(ENOENT); }

std::string DirectoryText() { return std::strerror(EISDIR); }

}  // namespace varkel::testkit
