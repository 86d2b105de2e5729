#include "records/Opakowanie.h"

#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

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
  // The goods line's layout and words; fields 5, 6 and 8 to 11 must be
  // there but are not read.
  static constexpr const char* const* kBrak = kGoodsLineMissing;
  static constexpr FieldRule<TOpak> kPola[] = {
      {.missing = kBrak[0], .name = "numer opakowania", .number = RecordNumberField, .into = &TOpak::PLU},
      {.missing = kBrak[1],
       .name = "nazwa opakowania",
       .take = [](TOpak& r, std::string_view f) { r.nazwa = NameField(f); }},
      {.missing = kBrak[2], .name = "kod kreskowy", .take = [](TOpak& r, std::string_view f) { r.barcode = f; }},
      {.missing = kBrak[3], .name = "cena", .take = [](TOpak& r, std::string_view f) { r.cena = PriceField(f); }},
      {},
      {},
      {.missing = kBrak[6],
       .name = "rodzaj ceny",
       .take = [](TOpak& r, std::string_view f) { r.cena_sztywna = FixedPriceField(f); }},
      {},
      {},
      {},
      {},
      {.missing = kBrak[11],
       .name = "sposób aktualizacji rekordu",
       .take = [](TOpak& r, std::string_view f) { r.czy_del = DeleteField(f); }},
  };
  return ReadFields("PLURozloz [O_1]", kPola, NrLinii, linia, *this);
}

std::string TOpak::PLU2Text() const {
  return JoinFields({std::to_string(PLU), ConvertPolishChars(nazwa, kCp1250, kCp852), barcode, cena, Ilosc_sp,
                     wartosc_sp, std::to_string(cena_sztywna), Ilosc_zwr, wartosc_zwr, "", ""});
}

}  // namespace varkel
