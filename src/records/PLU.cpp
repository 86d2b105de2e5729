#include "records/PLU.h"

#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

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
  static constexpr const char* const* kBrak = kGoodsLineMissing;
  static constexpr FieldRule<TPLU> kPola[] = {
      {.missing = kBrak[0], .name = "numer PLU", .number = RecordNumberField, .into = &TPLU::PLU},
      {.missing = kBrak[1],
       .name = "nazwa towaru",
       .take = [](TPLU& r, std::string_view f) { r.nazwa = NameField(f); }},
      {.missing = kBrak[2], .name = "kod kreskowy towaru", .take = [](TPLU& r, std::string_view f) { r.barcode = f; }},
      {.missing = kBrak[3], .name = "cena towaru", .take = [](TPLU& r, std::string_view f) { r.cena = PriceField(f); }},
      {},
      {},
      {.missing = kBrak[6],
       .name = "rodzaj ceny",
       .take = [](TPLU& r, std::string_view f) { r.cena_sztywna = FixedPriceField(f); }},
      // Exactly "1": whole quantities (format 0); anything else fractional (3).
      {.missing = kBrak[7],
       .name = "rodzaj ilości",
       .take = [](TPLU& r, std::string_view f) { r.format_ilosci = f == "1" ? 0 : 3; }},
      {.missing = kBrak[8], .name = "numer grupy", .number = OptionalNumberField, .into = &TPLU::numer_grupy},
      {.missing = kBrak[9], .name = "stawka PTU", .number = OptionalNumberField, .into = &TPLU::nr_VAT},
      {.missing = kBrak[10], .name = "numer opakowania", .number = OptionalNumberField, .into = &TPLU::nr_opak},
      {.missing = kBrak[11],
       .name = "sposób aktualizacji rekordu",
       .take = [](TPLU& r, std::string_view f) { r.czy_del = DeleteField(f); }},
  };
  return ReadFields("PLURozloz [L_1]", kPola, NrLinii, linia, *this);
}

std::string TPLU::PLU2Text(bool TylkoPLU) const {
  if (TylkoPLU) return "\"" + std::to_string(PLU) + "\"";
  // Position 8 is always "0": the register's quantity format does not go
  // back to the calling program.
  return JoinFields({std::to_string(PLU), ConvertPolishChars(nazwa, kCp1250, kCp852), barcode, cena, Ilosc, wartosc,
                     std::to_string(cena_sztywna), "0", std::to_string(numer_grupy), std::to_string(nr_VAT),
                     std::to_string(nr_opak)});
}

}  // namespace varkel
