#include "records/Opakowanie.h"

#include <array>

#include "platform/CodePage.h"
#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

using platform::Ansi;

namespace {

constexpr int kPola = 12;

// What is missing when the end of field 1..12 is not found (UTF-8 here,
// Windows-1250 in the error file).
constexpr std::array<const char*, kPola> kBrakPola = {
    "brak numeru PLU",
    "brak nazwy towaru",
    "brak kodu kreskowego towaru",
    "brak ceny towaru",
    "brak pola nr 5",
    "brak pola nr 6",
    "brak okreslenia rodzaju ceny: zanknięta/otwarta",
    "brak pola nr 8",
    "brak pola nr 9",
    "brak pola nr 10",
    "brak pola nr 11",
    "brak okreslenia sposobu aktualizacji rekordu",
};

// What field 1..12 is, for the messages that name it; empty for the
// fields that are not read. UTF-8 here.
constexpr std::array<const char*, kPola> kNazwaPola = {
    "numer opakowania", "nazwa opakowania", "kod kreskowy", "cena", "", "", "rodzaj ceny", "", "", "", "",
    "sposób aktualizacji rekordu",
};

}  // namespace

TOpak::TOpak(void* aGlobalDevice, WaitTime aTimeout) : hGlobalDevice(aGlobalDevice), Timeout(aTimeout) { Zeruj(); }

void TOpak::Zeruj() {
  NrLinii = 0;
  PLU = 0;
  nazwa.clear();
  barcode.clear();
  cena = "0";
  ilosc_min = "0";
  cena_sztywna = 0;
  czy_nadpisac = 1;
  czy_niezerowy = 1;
  czy_del = false;
  wartosc_sp.clear();
  Ilosc_sp.clear();
  wartosc_zwr.clear();
  Ilosc_zwr.clear();
}

bool TOpak::PLURozloz(int32_t aNrLinii, std::string_view linia) {
  Zeruj();
  NrLinii = aNrLinii;
  const auto odrzuc = [this](const std::string& komunikat) { return RejectLine("PLURozloz [O_1]", NrLinii, komunikat); };
  ExchangeLineReader reader(linia);
  for (int nr = 1; nr <= kPola; ++nr) {
    const std::optional<std::string> pole = nr < kPola ? reader.Next() : reader.Last();
    if (!pole) return odrzuc(Ansi(kBrakPola[nr - 1]));
    if (HoldsNul(*pole)) return odrzuc(NulMessage(nr, kNazwaPola[nr - 1]));
    switch (nr) {
      case 1: {
        // Cut to 16 bits, 65537 would reach the register as item 1.
        const int32_t numer = RecordNumberField(*pole);
        if (!Fits16Bits(numer)) return odrzuc(OutOfRangeMessage(1, "numer opakowania"));
        PLU = static_cast<uint16_t>(numer);
        break;
      }
      case 2: nazwa = ConvertPolishChars(*pole, kCp852, kCp1250); break;
      case 3: barcode = *pole; break;
      case 4: cena = pole->empty() ? "0" : *pole; break;
      case 7: cena_sztywna = *pole == "1" ? 1 : 0; break;
      case 12: czy_del = *pole == "K"; break;
      default: break;  // the goods line's fields: present, not used here
    }
  }
  return true;
}

std::string TOpak::PLU2Text() const {
  return JoinFields({std::to_string(PLU), ConvertPolishChars(nazwa, kCp1250, kCp852), barcode, cena, Ilosc_sp,
                     wartosc_sp, std::to_string(cena_sztywna), Ilosc_zwr, wartosc_zwr, "", ""});
}

}  // namespace varkel
