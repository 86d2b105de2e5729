// The operating system's own texts that the tool passes on, so that tests
// can expect them on every platform: strerror's on Linux, FormatMessage's
// on Windows (in the system's language).
#pragma once

#include <string>

namespace varkel::testkit {

// The text for opening a file that does not exist.
std::string NoSuchFileText();

// The text for opening a directory as a file.
std::string DirectoryText();

}  // namespace varkel::testkit
