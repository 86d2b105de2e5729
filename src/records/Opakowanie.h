// TOpak: one returnable packaging item (deposit container) of the register's
// packaging database. It parses the twelve-field packaging line of an upload
// exchange file, prints the eleven-field packaging sales line of a read-out,
// and moves itself to and from the register through the device libraries.
// One object serves a whole command: every parse and every read starts from
// the defaults. Every failure is reported once, here, through the run's
// TError; callers only see false. A packaging number that is no number
// throws EConvertError, which only the driver catches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/WaitTime.h"

namespace varkel {

class TOpak {
 public:
  TOpak(void* aGlobalDevice, WaitTime aTimeout);

  // Every field but the device handle and the time-out back to its default.
  void Zeruj();

  // Parses one packaging line; `aNrLinii` is its 0-based index in the file.
  // False after one 9000005 "PLURozloz [O_1]" report: a field's end is
  // missing, or the packaging number does not fit 0..65535.
  bool PLURozloz(int32_t aNrLinii, std::string_view linia);

  // The packaging sales line: number, name (code page 852), barcode, price,
  // quantity and value sold, price kind, quantity and value returned, and
  // two empty fields.
  std::string PLU2Text() const;

  // Inserts or updates the item, or deletes it when the register holds it.
  bool PrzeniesDoKasy();

  // Next record of the walk the caller opened: packaging sales totals, or
  // (PLUZKasy) the programmed item. True: fetched. False with BezBledu true:
  // no further record. False with BezBledu false: an error was reported.
  bool SprzedazZKasy(bool& BezBledu);
  bool PLUZKasy(bool& BezBledu);

  void* hGlobalDevice;
  int32_t NrLinii;
  uint16_t PLU;
  std::string nazwa;  // Windows-1250
  std::string barcode;
  std::string cena;
  std::string ilosc_min;
  uint16_t cena_sztywna;  // 1 fixed price, 0 open price
  uint16_t czy_nadpisac;
  uint16_t czy_niezerowy;
  bool czy_del;
  std::string wartosc_sp;
  std::string Ilosc_sp;
  std::string wartosc_zwr;
  std::string Ilosc_zwr;
  WaitTime Timeout;

 private:
  bool DodajDoKasy();
  bool UsunZKasy();
  // True when the register holds the record's number. False with BezBledu
  // true: it does not; false with BezBledu false: it could not be asked
  // (reported).
  bool JestWKasie(bool& BezBledu);

  // ", Nr linii: n, Opakowanie nr: p" of the write and delete reports.
  std::string SzczegolyZapisu() const;
};

}  // namespace varkel
