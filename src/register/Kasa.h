// TKasa: the register object. The driver makes one on an open link and runs
// one command on it. It carries what every command needs (the borrowed
// device handle, the time-out, the exchange-file path, two working lists),
// frames exchange files (load: byte-order mark, CR LF / CR / LF; save: CR LF
// after every line, through a temporary file and a rename) and implements the
// commands. Every failure is reported once, by the operation that met it,
// through the run's TError; the commands' results only say whether all went
// well.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/WaitTime.h"
#include "records/PLUList.h"

namespace varkel {

class TKasa {
 public:
  TKasa(void* aGlobalDevice, std::string aTypKasy, std::string aPlik, WaitTime aTimeOut);
  ~TKasa() = default;
  TKasa(const TKasa&) = delete;
  TKasa& operator=(const TKasa&) = delete;

  // The Polish description of a device status ("Inny błąd" when the library
  // has none), in Windows-1250.
  std::string OpisBledu(int32_t NrBledu) const;

  // Goods database (command 1 upload, 2 sales, 3 price list).
  bool aktualizuj_baze();
  void OdczytajSprzedaz();
  void OdczytajCennik();

  // Returnable packaging (16 upload, 9 sales and returns).
  bool aktualizuj_opakowania();
  void OdczytajSprzedazOpakowan();

  // Barcodes (11 read-out, 12 and 13 upload, 14 one goods item, 15 all).
  void OdczytajKody();
  bool aktualizuj_kody();
  bool del_kody_towaru(const std::string& cPLU);
  bool del_kody_towarow();

  // The listed goods items (varkel-read): for those the register holds, in
  // the list's order, the lines the price list (goods) or the barcode
  // read-out (barcodes) gives for them, saved as those commands save theirs.
  // Whether the register holds an item is decided as before a delete; one it
  // does not hold has no line, and nor has an item without barcodes in the
  // barcode read-out.
  void OdczytajTowaryListy(const std::vector<ListedPLU>& lista);
  void OdczytajKodyListy(const std::vector<ListedPLU>& lista);

 private:
  friend class TKasaTestAccess;

  std::string NazwaModelu() const;

  // Exchange-file framing.
  bool Plik2ListaPLU();
  bool Plik2ListaKodow();
  void ListaPLU2Plik();
  void ListaKodow2Plik();
  bool Plik2Lista(std::vector<std::string>& lista, const char* funkcja);
  // False, with the error reported under `funkcja`, when the exchange file
  // is missing (or a directory).
  bool JestPlik(const char* funkcja) const;

  // The protocol of every output command: delete the old exchange file,
  // build the list with `read`, save it with `zapisz` only when `read`
  // succeeded (saving an empty list writes nothing). A path that names a
  // device, a FIFO or a socket, or the run's own error file, is an error;
  // it is left as it is.
  void OdczytDoPliku(const std::function<bool()>& read, void (TKasa::*zapisz)());
  // Whether the exchange-file path names the run's error file.
  bool JestPlikiemBledow() const;

  // Goods.
  bool ListaPLU2Kasa();
  bool Cennik2Lista(bool TylkoPLU);
  bool SprzedazPLU2Lista();

  // Packaging.
  bool ListaOpakowan2Kasa();
  bool SprzedazOpakowan2Lista();

  // Barcodes.
  bool ListaKodow2Kasa();
  // The read-out line of the barcodes of goods item `numer`, when it has any.
  bool KodyPLU2Lista(uint16_t numer);
  bool UsunKodyListyPLU();
  bool UsunKodyPLU(const std::string& cPLU, int32_t NrLinii);

  std::string TypKasy;
  std::string Plik;
  std::vector<std::string> ListaPLU;
  WaitTime TimeOut;
  void* hGlobalDevice;
  std::vector<std::string> ListaKodow;
};

}  // namespace varkel
