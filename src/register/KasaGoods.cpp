#include "register/Kasa.h"

namespace varkel {

// Commands 1, 2 and 3 arrive with the goods records.
bool TKasa::aktualizuj_baze() { return false; }
void TKasa::OdczytajSprzedaz() {}
void TKasa::OdczytajCennik() {}

}  // namespace varkel
