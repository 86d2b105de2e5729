#include "records/PLU.h"

#include <optional>

#include "platform/CodePage.h"
#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

using platform::Ansi;

namespace {

constexpr int kLiczbaPol = 12;

// What the error file says when field n (1-based) has no end. UTF-8 here,
// turned into Windows-1250 only when reported.
constexpr const char* kBrakPola[kLiczbaPol] = {
    "brak numeru PLU",
    "brak nazwy towaru",
    "brak kodu kreskowego towaru",
    "brak ceny towaru",
    "brak pola nr 5",
    "brak pola nr 6",
    "brak okreslenia rodzaju ceny: zanknięta/otwarta",
    "brak okreslenia rodzaju ilosci: całkowita/ułamkowa",
    "brak numeru grupy",
    "brak stawki PTU",
    "brak numeru opakowania",
    "brak okreslenia sposobu aktualizacji rekordu",
};

// What field n (1-based) is, for the messages that name it; empty for the
// fields that are not read. UTF-8 here.
constexpr const char* kNazwaPola[kLiczbaPol] = {
    "numer PLU",   "nazwa towaru", "kod kreskowy towaru", "cena towaru",      "",
    "",            "rodzaj ceny",  "rodzaj ilości",       "numer grupy",      "stawka PTU",
    "numer opakowania", "sposób aktualizacji rekordu",
};

// Cuts the fields of one line in order and reports the first one that is
// missing or out of range, once, under the line's number.
class PolaLinii {
 public:
  PolaLinii(int32_t NrLinii, std::string_view linia) : NrLinii_(NrLinii), reader_(linia) {}

  // Field `numer`, ended by the field separator (or by a double quote for
  // the last field); nullopt after reporting its missing end or a NUL byte
  // in it.
  std::optional<std::string> Pole(int numer) {
    std::optional<std::string> pole = numer == kLiczbaPol ? reader_.Last() : reader_.Next();
    if (!pole) {
      Zglos(Ansi(kBrakPola[numer - 1]));
    } else if (HoldsNul(*pole)) {
      Zglos(NulMessage(numer, kNazwaPola[numer - 1]));
      pole.reset();
    }
    return pole;
  }

  // A converted number, if it fits the register's 16-bit field: a number
  // that does not would reach the register as another number.
  bool Numer16(int numer, const char* co, int32_t wartosc, uint16_t& pole) {
    if (!Fits16Bits(wartosc)) {
      Zglos(OutOfRangeMessage(numer, co));
      return false;
    }
    pole = static_cast<uint16_t>(wartosc);
    return true;
  }

 private:
  void Zglos(const std::string& komunikat) const {
    RejectLine("PLURozloz [L_1]", NrLinii_, komunikat);
  }

  int32_t NrLinii_;
  ExchangeLineReader reader_;
};

}  // namespace

TPLU::TPLU(void* aGlobalDevice, WaitTime aTimeout) : hGlobalDevice(aGlobalDevice), Timeout(aTimeout) { Zeruj(); }

void TPLU::Zeruj() {
  NrLinii = 0;
  PLU = 0;
  nazwa.clear();
  barcode.clear();
  cena = "0";
  ilosc_min = "0";
  nr_opak = 0;
  nr_MU = 0;
  nr_rabatu = 0;
  numer_grupy = 0;
  nr_VAT = 0;
  format_ilosci = 0;
  cena_sztywna = 0;
  czy_rabat = 0;
  czy_notatnik = 0;
  czy_nadpisac = 1;
  czy_nadpisac_zerowy = 1;
  czy_del = false;
  wartosc.clear();
  Ilosc.clear();
}

bool TPLU::PLURozloz(int32_t aNrLinii, std::string_view linia) {
  Zeruj();
  NrLinii = aNrLinii;
  PolaLinii pola(NrLinii, linia);

  auto pole = pola.Pole(1);
  if (!pole || !pola.Numer16(1, "numer PLU", RecordNumberField(*pole), PLU)) return false;
  if (!(pole = pola.Pole(2))) return false;
  nazwa = ConvertPolishChars(*pole, kCp852, kCp1250);
  if (!(pole = pola.Pole(3))) return false;
  barcode = std::move(*pole);
  if (!(pole = pola.Pole(4))) return false;
  if (!pole->empty()) cena = std::move(*pole);
  if (!pola.Pole(5) || !pola.Pole(6)) return false;
  if (!(pole = pola.Pole(7))) return false;
  cena_sztywna = *pole == "1" ? 1 : 0;
  if (!(pole = pola.Pole(8))) return false;
  format_ilosci = *pole == "1" ? 0 : 3;
  if (!(pole = pola.Pole(9)) ||
      !pola.Numer16(9, "numer grupy", OptionalNumberField(*pole), numer_grupy)) {
    return false;
  }
  if (!(pole = pola.Pole(10)) || !pola.Numer16(10, "stawka PTU", OptionalNumberField(*pole), nr_VAT)) {
    return false;
  }
  if (!(pole = pola.Pole(11)) ||
      !pola.Numer16(11, "numer opakowania", OptionalNumberField(*pole), nr_opak)) {
    return false;
  }
  if (!(pole = pola.Pole(12))) return false;
  czy_del = *pole == "K";
  return true;
}

std::string TPLU::PLU2Text(bool TylkoPLU) const {
  if (TylkoPLU) return "\"" + std::to_string(PLU) + "\"";
  // Position 8 is always "0": the register's quantity format does not go
  // back to the calling program.
  return JoinFields({std::to_string(PLU), ConvertPolishChars(nazwa, kCp1250, kCp852), barcode, cena, Ilosc,
                     wartosc, std::to_string(cena_sztywna), "0", std::to_string(numer_grupy),
                     std::to_string(nr_VAT), std::to_string(nr_opak)});
}

}  // namespace varkel
