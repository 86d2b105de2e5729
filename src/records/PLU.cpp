/*
 * Turns one goods line of an upload file into a record and a record back into an exchange line. A
 * table of rules, keyed by field position, drives the parse: a rule either stores a number through
 * a member pointer or runs a small function on the field's text. Each parse starts from Zeruj, so
 * nothing of an earlier line survives. The name is held in Windows-1250 between the two
 * directions, converted on the way in and again in PLU2Text.
 */
#include "records/PLU.h"

#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

// Zeruj has to run here because the in-class defaults differ from the reset values: czy_nadpisac
// would be 0 instead of 1, and cena empty instead of "0".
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
  // Neither a parse nor a fetch changes these two, so DodajDoKasy sends 1 for both unless a caller
  // sets them.
  czy_nadpisac = 1;
  czy_nadpisac_zerowy = 1;
  czy_del = false;
  wartosc.clear();
  Ilosc.clear();
}

bool TPLU::PLURozloz(int32_t aNrLinii, std::string_view linia) {
  Zeruj();
  // Must follow Zeruj, which puts the number back to 0, and precede ReadFields, which needs it for
  // the report: index 2 is reported as "Linia: 3".
  NrLinii = aNrLinii;
  static constexpr FieldRule<TPLU> kReguly[] = {
      {.field = goods::kPlu, .number = RecordNumberField, .into = &TPLU::PLU},
      {.field = goods::kName, .take = [](TPLU& r, std::string_view f) { r.nazwa = NameField(f); }},
      {.field = goods::kBarcode, .take = [](TPLU& r, std::string_view f) { r.barcode = f; }},
      {.field = goods::kPrice, .take = [](TPLU& r, std::string_view f) { r.cena = PriceField(f); }},
      {.field = goods::kFixedPrice, .take = [](TPLU& r, std::string_view f) { r.cena_sztywna = FixedPriceField(f); }},
      // Exactly "1": whole quantities (format 0); anything else fractional (3).
      {.field = goods::kWholeQuantities,
       .take = [](TPLU& r, std::string_view f) { r.format_ilosci = f == "1" ? 0 : 3; }},
      {.field = goods::kGroup, .number = OptionalNumberField, .into = &TPLU::numer_grupy},
      {.field = goods::kVat, .number = OptionalNumberField, .into = &TPLU::nr_VAT},
      {.field = goods::kPackaging, .number = OptionalNumberField, .into = &TPLU::nr_opak},
      {.field = goods::kDelete, .take = [](TPLU& r, std::string_view f) { r.czy_del = DeleteField(f); }},
  };
  // Positions 5 and 6 have no rule, so their texts are dropped, yet a line that lacks them is
  // still refused.
  static constexpr auto kPola = RulesByPosition<TPLU, goods::kFields>(kReguly);
  return ReadFields("PLURozloz [L_1]", kPola, NrLinii, linia, *this);
}

// Positions 5 and 6, ignored on upload, carry quantity and value here. The line stops after eleven
// values, so PLURozloz refuses it as input.
std::string TPLU::PLU2Text(bool TylkoPLU) const {
  if (TylkoPLU) return "\"" + std::to_string(PLU) + "\"";
  // The quantity-kind field is always "0": the register's quantity format
  // does not go back to the calling program.
  return JoinPlaced(goods::kReadOutFields, {{goods::kPlu.position, std::to_string(PLU)},
                                            {goods::kName.position, ConvertPolishChars(nazwa, kCp1250, kCp852)},
                                            {goods::kBarcode.position, barcode},
                                            {goods::kPrice.position, cena},
                                            {goods::kQuantity, Ilosc},
                                            {goods::kValue, wartosc},
                                            {goods::kFixedPrice.position, std::to_string(cena_sztywna)},
                                            {goods::kWholeQuantities.position, "0"},
                                            {goods::kGroup.position, std::to_string(numer_grupy)},
                                            {goods::kVat.position, std::to_string(nr_VAT)},
                                            {goods::kPackaging.position, std::to_string(nr_opak)}});
}

}  // namespace varkel
