// The register's refusal statuses (1000..1999), one row each. This table
// belongs to the emulated register's side: add a row here for every status
// it answers, and StatusCodes picks it up for POS_GetErrorString and
// posnet_pl.lng (regenerate data/posnet_pl.lng with varkel-make-lng).
#include "wire/RegisterStatus.h"
#include "wire/StatusCodes.h"

namespace wire {

// Some texts spell out the register's limits, such as 40 characters for a name, 13 digits for a
// barcode or 99999999.99 for a price. Nothing ties them to the checks themselves, so a changed
// limit needs its text changed here as well. The constants are those of `reg`: kHandshakeRefused
// and kBadFrame also exist in wire::status for what the library itself reports, and the short
// names keep the two sides apart, NOSESSION and FRAME here against HSREFUSED and BADFRAME there.
std::span<const StatusCode> RegisterStatusRows() {
  static constexpr StatusCode kRows[] = {
      {reg::kBadArgument, "BADARGUMENT", "Kasa nie obsługuje podanej wartości parametru żądania"},
      {reg::kNoContext, "NOCONTEXT", "Odczyt kolejnego rekordu bez otwartego kontekstu odczytu"},
      {reg::kBadRequest, "BADREQUEST", "Kasa nie może odczytać treści żądania"},
      {reg::kStorage, "STORAGE", "Błąd pamięci kasy, żądanie nie zostało wykonane"},
      {reg::kHandshakeRefused, "NOSESSION", "Kasa nie przyjmuje połączenia"},
      {reg::kBadFrame, "FRAME", "Kasa otrzymała uszkodzoną ramkę i zamyka połączenie"},
      {reg::kPluNumber, "PLUNUMBER", "Numer towaru spoza zakresu 1..65535"},
      {reg::kPluNotFound, "NOPLU", "Brak towaru o podanym numerze"},
      {reg::kPluExists, "PLUEXISTS", "Towar o podanym numerze już istnieje"},
      {reg::kPluHasSales, "PLUSALES", "Towar ma zarejestrowaną sprzedaż"},
      {reg::kNameEmpty, "NONAME", "Pusta nazwa"},
      {reg::kNameTooLong, "NAMELENGTH", "Nazwa dłuższa niż 40 znaków"},
      {reg::kNameChars, "NAMECHARS", "Niedozwolony znak sterujący w nazwie"},
      {reg::kBarcodeForm, "BARCODE", "Kod kreskowy musi mieć od 1 do 13 cyfr"},
      {reg::kBarcodeTaken, "BARCODETAKEN", "Kod kreskowy należy do innego towaru"},
      {reg::kBarcodeEntry, "BARCODEENTRY", "Błędny kod na liście kodów kreskowych"},
      {reg::kBarcodeListFull, "BARCODEFULL", "Lista kodów kreskowych towaru przekroczyłaby 256 znaków"},
      {reg::kBarcodeNotFound, "NOBARCODE", "Brak podanego kodu kreskowego"},
      {reg::kPriceForm, "PRICE", "Błędny zapis ceny"},
      {reg::kPriceTooHigh, "PRICEMAX", "Cena większa niż 99999999.99"},
      {reg::kQuantityForm, "QUANTITY", "Błędny zapis ilości"},
      {reg::kVatRate, "VAT", "Numer stawki PTU spoza zakresu 0..6"},
      {reg::kGroup, "GROUP", "Numer grupy spoza zakresu 0..255"},
      {reg::kPackagingNumber, "PACKNUMBER", "Numer opakowania spoza zakresu"},
      {reg::kQuantityFormat, "QTYFORMAT", "Format ilości inny niż 0 lub 3"},
      {reg::kFlag, "FLAG", "Wartość znacznika inna niż 0 lub 1"},
      {reg::kUnitOrDiscount, "UNIT", "Numer jednostki miary lub rabatu spoza zakresu 0..255"},
      {reg::kPackNotFound, "NOPACK", "Brak opakowania o podanym numerze"},
      {reg::kPackExists, "PACKEXISTS", "Opakowanie o podanym numerze już istnieje"},
      {reg::kPackHasTotals, "PACKSALES", "Opakowanie ma zarejestrowaną sprzedaż lub zwroty"},
  };
  // The caller gets a view, not a copy; it stays valid because the rows are static. Its length
  // comes from the array, so an added row is included without further change.
  return kRows;
}

}  // namespace wire
