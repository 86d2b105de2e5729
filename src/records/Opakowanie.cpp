/*
 * Turns one packaging line of an exchange file into a record and prints a record as a sales line.
 * A parse resets the record, stores the line index and lets a table of field rules fill it from
 * left to right, so a line that fails leaves the fields after the fault at their defaults. Both
 * directions place fields by the same packaging constants, and the name is held in Windows-1250
 * between them.
 */
#include "records/Opakowanie.h"

#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

// Zeruj gives the other members their first values; the two set here are the ones it leaves alone.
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
  // Set after the reset, which clears it, and before the reading, whose reports need it.
  NrLinii = aNrLinii;
  // The goods line's layout and words; the fields it has no rule for must
  // be there but are not read.
  static constexpr FieldRule<TOpak> kReguly[] = {
      {.field = packaging::kNumber, .number = RecordNumberField, .into = &TOpak::PLU},
      {.field = packaging::kName, .take = [](TOpak& r, std::string_view f) { r.nazwa = NameField(f); }},
      {.field = packaging::kBarcode, .take = [](TOpak& r, std::string_view f) { r.barcode = f; }},
      {.field = packaging::kPrice, .take = [](TOpak& r, std::string_view f) { r.cena = PriceField(f); }},
      {.field = packaging::kFixedPrice,
       .take = [](TOpak& r, std::string_view f) { r.cena_sztywna = FixedPriceField(f); }},
      {.field = packaging::kDelete, .take = [](TOpak& r, std::string_view f) { r.czy_del = DeleteField(f); }},
  };
  static constexpr auto kPola = RulesByPosition<TOpak, packaging::kFields>(kReguly);
  return ReadFields("PLURozloz [O_1]", kPola, NrLinii, linia, *this);
}

std::string TOpak::PLU2Text() const {
  // Nine values for eleven places: a position not named here comes out as an empty field, which
  // gives the two at the end.
  return JoinPlaced(packaging::kReadOutFields, {{packaging::kNumber.position, std::to_string(PLU)},
                                                {packaging::kName.position, ConvertPolishChars(nazwa, kCp1250, kCp852)},
                                                {packaging::kBarcode.position, barcode},
                                                {packaging::kPrice.position, cena},
                                                {packaging::kSoldQuantity, Ilosc_sp},
                                                {packaging::kSoldValue, wartosc_sp},
                                                {packaging::kFixedPrice.position, std::to_string(cena_sztywna)},
                                                {packaging::kReturnedQuantity, Ilosc_zwr},
                                                {packaging::kReturnedValue, wartosc_zwr}});
}

}  // namespace varkel
