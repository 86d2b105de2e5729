// Conversion between Unicode, the process's own text and the tool's 8-bit
// text (Windows-1250), for the tool, the emulator and the wire protocol.
// Each platform implements it with the system's own converter (iconv on
// POSIX). No function fails on its input: a character that the target
// cannot hold, and a byte sequence that is not valid in the source, become
// one "?" each. Only a system without the converter itself makes them throw
// std::runtime_error.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class Encoding { kUtf8, kUtf16Le, kUtf16Be };

// Unicode text in `from` to Windows-1250.
std::string UnicodeToAnsi(std::string_view bytes, Encoding from);

// A UTF-8 literal of the source code as Windows-1250 text: lets the Polish
// texts of the system stand readable in the source.
std::string Ansi(std::string_view utf8);

// Takes from the system what a run's text depends on: the encoding of its
// arguments and the language of the system's messages. Only those: loading
// every part of a locale costs more than a short run. Called once at start.
void UseSystemLocale();

// Text in the encoding of the process locale (command-line arguments) to
// Windows-1250. A plain ASCII locale is taken as UTF-8, which is what a
// terminal or a calling program sends on POSIX systems.
std::string LocaleToAnsi(std::string_view text);

// Windows-1250 to UTF-8, for showing 8-bit text on a terminal.
std::string AnsiToUtf8(std::string_view text);

}  // namespace platform
