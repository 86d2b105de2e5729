#include "register/Kasa.h"

namespace varkel {

// Commands 16 and 9 arrive with the packaging records.
bool TKasa::aktualizuj_opakowania() { return false; }
void TKasa::OdczytajSprzedazOpakowan() {}

}  // namespace varkel
