// TPLU: one goods item (PLU) of the register's goods database, and the one
// place that knows its exchange line and its requests. A record parses one
// PLU line of an upload file and writes or deletes that PLU in the register,
// or fetches the next PLU (or PLU sales total) of a context that the caller
// opened and prints it as an exchange line. Every parse and every fetch
// starts from the reset values, so one record serves a whole command.
//
// Every failure is reported once, through TError::Current(), before false is
// returned. Texts are 8-bit Windows-1250; only the goods name changes code
// page, to code page 852 in exchange lines. Number fields that convert but do
// not fit the register's 16-bit fields are refused as a parse error rather
// than sent as another number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/WaitTime.h"

namespace varkel {

class TPLU {
 public:
  // Create: the device handle is borrowed, never opened or closed here.
  TPLU(void* aGlobalDevice, WaitTime aTimeout);

  // Every field but the device handle and the time-out to its reset value.
  void Zeruj();

  // Parses one PLU line (twelve fields); `aNrLinii` is the line's 0-based
  // index, reported plus one. Throws EConvertError for a number field that
  // is no number.
  bool PLURozloz(int32_t aNrLinii, std::string_view linia);

  // The record's exchange line: eleven values, or the PLU number alone.
  std::string PLU2Text(bool TylkoPLU) const;

  uint16_t DajPLU() const { return PLU; }

  // Writes the record, or deletes its PLU when the line asked for that and
  // the register holds it. True when the register is in the asked state.
  bool PrzeniesDoKasy();

  // The next PLU (price list) or PLU sales total of the open context.
  // True: a record was fetched. False with BezBledu true: no further record.
  // False with BezBledu false: an error, already reported.
  bool PLUZKasy(bool& BezBledu);
  bool SprzedazZKasy(bool& BezBledu);

  // The goods item `numer`, read by its number for the line `aNrLinii` of a
  // list (varkel-read): the register is asked as before a delete, and
  // whether it holds the item is decided the same way, with the item's
  // fields fetched when it does. Same result as PLUZKasy(bool&), "no
  // further record" meaning the register does not hold it; errors carry
  // ", Nr linii: n, PLU: p". The record keeps `numer`, whatever number the
  // answer gives.
  bool PLUZKasy(uint16_t numer, int32_t aNrLinii, bool& BezBledu);

  // The record's fields, in the register's terms.
  int32_t NrLinii = 0;
  uint16_t PLU = 0;
  std::string nazwa;
  std::string barcode;
  std::string cena;
  std::string ilosc_min;
  uint16_t nr_opak = 0;
  uint16_t nr_MU = 0;
  uint16_t nr_rabatu = 0;
  uint16_t numer_grupy = 0;
  uint16_t nr_VAT = 0;
  uint16_t format_ilosci = 0;
  uint16_t cena_sztywna = 0;
  uint16_t czy_rabat = 0;
  uint16_t czy_notatnik = 0;
  uint16_t czy_nadpisac = 0;
  uint16_t czy_nadpisac_zerowy = 0;
  bool czy_del = false;
  std::string wartosc;
  std::string Ilosc;

 private:
  bool DodajDoKasy();
  bool UsunZKasy();
  // True when the register holds the record's number. False with BezBledu
  // true: it does not; false with BezBledu false: it could not be asked
  // (reported).
  bool JestWKasie(bool& BezBledu);
  // Copies a fetched goods record out of the request into the fields.
  void PobierzPLU(void* request);

  // ", Nr linii: n, PLU: p", the details of a failed write or deletion.
  std::string SzczegolyZapisu() const;

  void* hGlobalDevice;
  WaitTime Timeout;
};

}  // namespace varkel
