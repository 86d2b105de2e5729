// Commands 16 (packaging upload) and 9 (packaging sales and returns).
#include "link/ReadContext.h"
#include "records/Opakowanie.h"
#include "register/Kasa.h"
#include "register/WalkBound.h"

namespace varkel {

bool TKasa::aktualizuj_opakowania() {
  if (!Plik2ListaPLU()) return false;
  return ListaOpakowan2Kasa();
}

bool TKasa::ListaOpakowan2Kasa() {
  TOpak opak(hGlobalDevice, TimeOut);
  for (size_t i = 0; i < ListaPLU.size(); ++i) {
    // Stop at the first line refused, by the parser or by the register.
    if (!opak.PLURozloz(static_cast<int32_t>(i), ListaPLU[i]) || !opak.PrzeniesDoKasy()) return false;
  }
  return true;
}

void TKasa::OdczytajSprzedazOpakowan() {
  OdczytDoPliku([this] { return SprzedazOpakowan2Lista(); }, &TKasa::ListaPLU2Plik);
}

bool TKasa::SprzedazOpakowan2Lista() {
  ListaPLU.clear();
  const bool otwarty = OpenReadContext(hGlobalDevice, ReadContext::kPackagingTotals, TimeOut,
                                       {"POSS_CntxPackInit,POS_WaitForRequestCompleted [K_15]",
                                        "POSS_CntxPackInit,POS_WaitForRequestCompleted [K_14]", false});
  if (!otwarty) return false;
  TOpak opak(hGlobalDevice, TimeOut);
  WalkBound bound("SprzedazOpakowan2Lista [K_26]");
  bool BezBledu = true;
  // SprzedazZKasy gives false both after the last record and on a failure; BezBledu, which starts
  // as true, tells the two apart.
  while (BezBledu && opak.SprzedazZKasy(BezBledu)) {
    // A number that comes twice ends the walk as a failure, so OdczytDoPliku writes none of the
    // records gathered so far.
    if (!bound.Take(opak.PLU)) return false;
    ListaPLU.push_back(opak.PLU2Text());
  }
  return BezBledu;
}

}  // namespace varkel
