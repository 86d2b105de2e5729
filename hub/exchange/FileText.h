// UTF-8 text of the hub's JSON to and from the bytes of an exchange file.
// Exchange files are Windows-1250 with the Polish letters of names in code
// page 852; the tables here are built from the platform library's
// conversions and the tool's ConvertPolishChars, so hub and tool agree on
// every byte. It refuses, rather than alters, any character that the file
// could not carry back unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varkel::hub {

// Why a text cannot go into an exchange file as it is.
struct TextRefusal {
  std::string character;  // the offending character, UTF-8
  std::string reason;     // plain words
};

// A name field: Polish letters go to code page 852. Refuses a character
// outside Windows-1250, a control character, and one whose Windows-1250 byte
// is the code page 852 byte of a Polish letter (the tool would read that
// letter instead). On success `out` holds the file's bytes.
std::optional<TextRefusal> NameToFile(std::string_view utf8, std::string& out);

// Any other text field: Windows-1250 byte for byte; refuses characters
// outside Windows-1250 and control characters.
std::optional<TextRefusal> PlainToFile(std::string_view utf8, std::string& out);

// A name as the file holds it (Polish letters in code page 852, the rest
// Windows-1250) to UTF-8.
std::string NameFromFile(std::string_view bytes);

// Windows-1250 bytes to UTF-8.
std::string PlainFromFile(std::string_view bytes);

}  // namespace varkel::hub
