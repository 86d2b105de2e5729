// Conversion between Unicode and the tool's 8-bit text (Windows-1250), done by
// the C library's iconv. A character that Windows-1250 cannot hold, and a
// byte sequence that is not valid in the source encoding, become "?".
#pragma once

#include <string>
#include <string_view>

namespace varkel {

enum class Encoding { kUtf8, kUtf16Le, kUtf16Be };

// Unicode text in `from` to Windows-1250.
std::string UnicodeToAnsi(std::string_view bytes, Encoding from);

// Text in the encoding of the process locale (command-line arguments) to
// Windows-1250. A plain ASCII locale is taken as UTF-8, which is what a
// terminal or a calling program sends on this platform.
std::string LocaleToAnsi(std::string_view text);

// Windows-1250 to UTF-8, for showing 8-bit text on a terminal.
std::string AnsiToUtf8(std::string_view text);

// Code page 852 to UTF-8, for showing names and the error file on a terminal.
std::string Cp852ToUtf8(std::string_view text);

}  // namespace varkel

namespace varkel {

// A UTF-8 literal of the source code as Windows-1250 text: lets the Polish
// texts of the system stand readable in the source.
std::string Ansi(std::string_view utf8);

}  // namespace varkel
