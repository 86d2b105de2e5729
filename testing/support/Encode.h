// Bytes for tests, made by the system's own converters rather than by the
// code under test: UTF-8 source text in code page 852 or 1250, or as an
// argument of the command line.
#pragma once

#include <string>
#include <string_view>

namespace varkel::testkit {

enum class TestCodePage { kCp852, kCp1250 };

// Throws std::runtime_error when `utf8` holds a character the page lacks.
std::string EncodeUtf8(std::string_view utf8, TestCodePage page);

// UTF-8 source text as the system hands it to a program as a command-line
// argument: unchanged on Linux (a UTF-8 locale), in the ANSI code page on
// Windows.
std::string AsArgument(std::string_view utf8);

}  // namespace varkel::testkit
