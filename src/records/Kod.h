// TKody: the barcodes of one goods item (PLU) on their way between an
// exchange file and the register. It parses one barcode upload line
// ("PLU","code;code;...","kind"), adds the listed barcodes to the item or
// deletes those the register holds for it, and reads an item's barcodes for
// the read-out. Inside the record and towards the register the barcodes are
// separated by line feeds; in exchange files by ";". Barcodes are 8-bit text
// taken as they stand: no code-page conversion, no trimming, no checks.
//
// Every operation reports its own failure once, through TError::Current(),
// and returns false; the device handle is borrowed from the register object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/WaitTime.h"

namespace varkel {

class TKody {
 public:
  TKody(void* aGlobalDevice, WaitTime aTimeout);

  void Zeruj();

  // Parses one barcode line; NrLinii is its 0-based position in the file.
  // False after one reported 9000005 "KodRozloz [D_1]" error. A PLU field
  // that is no number throws EConvertError.
  bool KodRozloz(int32_t NrLinii, std::string_view linia);

  // The barcodes separated by ";", as an exchange file carries them.
  std::string DajKody() const;

  // Adds the barcodes to the item, or deletes the listed ones that the
  // register holds for it.
  bool PrzeniesDoKasy();

  // Reads the barcodes the register holds for `PLU`. True: they are in the
  // record. False with BezBledu true: the item has none. False with BezBledu
  // false: an error was reported.
  bool KodyZKasy(uint16_t PLU, bool& BezBledu);
  // Deletes every barcode the register holds for the goods item `numer`
  // (the whole 32-bit number: the register refuses one that names no item);
  // `szczegoly` are the details of the error reported.
  bool UsunWszystkieZKasy(uint32_t numer, const std::string& szczegoly);

  // What a parse took, as the register would get it. Only the tests and the
  // barcode line's fuzz target read it, and are kept so: the tool itself
  // never needs the record's fields from outside.
  uint16_t NumerPLU() const { return PLU; }
  const std::string& Kody() const { return barcodes; }
  bool CzyDel() const { return czy_del; }

 private:
  bool DodajDoKasy();
  bool AktualneKody(std::string& kody);
  bool UsunZKasy(const std::string& kody);
  std::string SzczegolyLinii() const;

  void* hGlobalDevice;
  int32_t NrLinii = 0;
  uint16_t PLU = 0;
  std::string barcodes;
  bool czy_del = false;
  WaitTime Timeout;
};

}  // namespace varkel
