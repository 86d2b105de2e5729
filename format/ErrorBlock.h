// One block of ERROR.PSN, as the tool writes it: its heading, the labels of
// its lines, the indent of its further details, and the program's own codes
// 9000000 to 9000009 with their texts. The file is 8-bit text in
// Windows-1250 with the Polish letters of every line but the site's in code
// page 852. The tool's error file writes its blocks here and the hub's
// reader (format/ErrorFileReader.h) takes them apart by the same words, so a
// label changes in one place. Pure: no state, never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace varkel {

// The program's own codes; a code above 8999999 is the program's, any other
// the device's.
enum ProgramCode : int32_t {
  kBadLinkKind = 9000000,         // "Błędnie określony sposób komunikacji z kasą"
  kUnsupportedCommand = 9000001,  // "Nieobsługiwany rozkaz"
  kWrongArgumentCount = 9000002,  // "Nieprawidłowa ilość przekazanych parmetrów"
  kBadPortNumber = 9000003,       // "Niepoprawny numer portu"
  kBadPortSpeed = 9000004,        // "Niepoprawna prędkość portu"
  kBadInputLine = 9000005,        // "Błąd odczytu danych wejsciowych z pliku"
  kNoInputFile = 9000006,         // "Brak pliku wejsciowego"
  kLanNotOpen = 9000007,          // "Nieotwarte połączenie LAN"
  kNoDeviceConnection = 9000008,  // "Nienawiązane połączenie z urządzeniem"
  kOtherProgramError = 9000009,   // "Inny błąd"
};
inline constexpr int32_t kFirstProgramCode = kBadLinkKind;
inline constexpr int32_t kLastProgramCode = kOtherProgramError;

inline constexpr bool IsProgramCode(int32_t code) { return code > 8999999; }

// The text of a program code (Windows-1250); "Inny błąd" for any code that
// has none of its own.
std::string ProgramCodeText(int32_t code);

// The words of a block, UTF-8 as the source holds them.
inline constexpr std::string_view kHeadingWords = " Błąd nr: #";  // between the time and the code
inline constexpr std::string_view kSiteLabel = "Funkcja: ";
inline constexpr std::string_view kDescriptionLabel = "Opis błędu: ";
inline constexpr std::string_view kDetailsLabel = "Szczegóły: ";
// Further details stand under the first, indented by the label's width.
inline constexpr size_t kDetailsIndent = 11;
// Between two details of the text handed to a block.
inline constexpr std::string_view kDetailsSeparator = ";";

// The heading's time, "yyyy.mm.dd hh:nn".
std::string ErrorStamp(const std::tm& local);

// The lines of one block (no line ends), in the file's bytes: the heading
// "<stamp> Błąd nr: #<code>", "Funkcja: <site>" (the site as it is),
// "Opis błędu: <description>", and when `details` is not empty an empty line
// and one line per detail ("Szczegóły: " before the first, the indent before
// the rest). `description` and `details` are Windows-1250.
std::vector<std::string> ErrorBlockLines(std::string_view stamp, int32_t code, std::string_view site,
                                         std::string_view description, std::string_view details);

// A line as the file holds it: Windows-1250 with the Polish letters in code
// page 852.
std::string ErrorFileText(std::string_view ansi);

}  // namespace varkel
