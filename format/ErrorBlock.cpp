/*
 * Builds the lines of one error block. Labels and program texts start as UTF-8, pass through Ansi,
 * and are joined with the caller's Windows-1250 text; ErrorFileText comes last, over the whole
 * line, so that each converted line is converted once.
 */
#include "format/ErrorBlock.h"

#include "format/PolishLetters.h"
#include "format/SplitText.h"
#include "platform/CodePage.h"

namespace varkel {

using platform::Ansi;

std::string ProgramCodeText(int32_t code) {
  switch (code) {
    case kBadLinkKind: return Ansi("Błędnie określony sposób komunikacji z kasą");
    case kUnsupportedCommand: return Ansi("Nieobsługiwany rozkaz");
    case kWrongArgumentCount: return Ansi("Nieprawidłowa ilość przekazanych parmetrów");
    case kBadPortNumber: return Ansi("Niepoprawny numer portu");
    case kBadPortSpeed: return Ansi("Niepoprawna prędkość portu");
    case kBadInputLine: return Ansi("Błąd odczytu danych wejsciowych z pliku");
    case kNoInputFile: return Ansi("Brak pliku wejsciowego");
    case kLanNotOpen: return Ansi("Nieotwarte połączenie LAN");
    case kNoDeviceConnection: return Ansi("Nienawiązane połączenie z urządzeniem");
    default: return Ansi("Inny błąd");
  }
}

std::string ErrorStamp(const std::tm& local) {
  char stamp[32];
  // strftime adds 1900 to tm_year and 1 to tm_mon: 126 and 0 print as 2026.01. For a four-digit
  // year the stamp has the 16 characters that the reader's Heading expects.
  std::strftime(stamp, sizeof stamp, "%Y.%m.%d %H:%M", &local);
  return stamp;
}

std::string ErrorFileText(std::string_view ansi) { return ConvertPolishChars(ansi, kCp1250, kCp852); }

std::vector<std::string> ErrorBlockLines(std::string_view stamp, int32_t code, std::string_view site,
                                         std::string_view description, std::string_view details) {
  std::vector<std::string> block;
  block.push_back(ErrorFileText(std::string(stamp) + Ansi(kHeadingWords) + std::to_string(code)));
  // The site bypasses ErrorFileText: a byte 0xB3 stays 0xB3 here, while in the description it
  // becomes 0x88.
  block.push_back(std::string(kSiteLabel) + std::string(site));
  block.push_back(ErrorFileText(Ansi(kDescriptionLabel) + std::string(description)));
  if (details.empty()) return block;
  block.emplace_back();
  // A separator at the end adds no piece: "Linia: 3;drugi;" gives two detail lines, and ";" alone
  // gives one with nothing after the label.
  const std::vector<std::string> pieces = SplitText(kDetailsSeparator, details);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string head = i == 0 ? Ansi(kDetailsLabel) : std::string(kDetailsIndent, ' ');
    block.push_back(ErrorFileText(head + pieces[i]));
  }
  return block;
}

}  // namespace varkel
