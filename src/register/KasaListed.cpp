// The read-outs of listed goods items (varkel-read): the price list's and
// the barcode read-out's lines of the items a list names.
#include "records/PLU.h"
#include "register/Kasa.h"

namespace varkel {

void TKasa::OdczytajTowaryListy(const std::vector<ListedPLU>& lista) {
  OdczytDoPliku(
      [&] {
        ListaPLU.clear();
        TPLU plu(hGlobalDevice, TimeOut);
        for (const ListedPLU& pozycja : lista) {
          bool BezBledu = true;
          if (plu.PLUZKasy(pozycja.PLU, pozycja.NrLinii, BezBledu)) {
            ListaPLU.push_back(plu.PLU2Text(false));
          } else if (!BezBledu) {
            return false;
          }
        }
        return true;
      },
      &TKasa::ListaPLU2Plik);
}

void TKasa::OdczytajKodyListy(const std::vector<ListedPLU>& lista) {
  OdczytDoPliku(
      [&] {
        ListaKodow.clear();
        TPLU plu(hGlobalDevice, TimeOut);
        for (const ListedPLU& pozycja : lista) {
          // Asked for the barcodes of an item it does not hold, the register
          // answers with an error: the item is looked for first.
          bool BezBledu = true;
          if (!plu.PLUZKasy(pozycja.PLU, pozycja.NrLinii, BezBledu)) {
            if (!BezBledu) return false;
            continue;
          }
          if (!KodyPLU2Lista(pozycja.PLU)) return false;
        }
        return true;
      },
      &TKasa::ListaKodow2Plik);
}

}  // namespace varkel
