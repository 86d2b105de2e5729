#include "register/Kasa.h"

namespace varkel {

// Commands 11 to 15 arrive with the barcode records.
void TKasa::OdczytajKody() {}
bool TKasa::aktualizuj_kody() { return false; }
bool TKasa::del_kody_towaru(const std::string&) { return false; }
bool TKasa::del_kody_towarow() { return false; }

}  // namespace varkel
