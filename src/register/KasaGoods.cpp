// Commands 1 (goods upload), 2 (sales per PLU) and 3 (price list).
#include "error/Error.h"
#include "link/ReadContext.h"
#include "platform/CodePage.h"
#include "records/PLU.h"
#include "register/Kasa.h"
#include "register/WalkBound.h"
#include "tools/TextFile.h"

namespace varkel {

using platform::Ansi;

namespace {

// Fetches record after record of the open context into `lista`, one line
// each; true when the walk ended because the register had no further record.
// A walk that would not end is stopped and reported under `tag`.
bool ZbierzLinie(TPLU& plu, bool (TPLU::*pobierz)(bool&), bool TylkoPLU, const char* tag,
                 std::vector<std::string>& lista) {
  WalkBound bound(tag);
  bool BezBledu = true;
  while (BezBledu && (plu.*pobierz)(BezBledu)) {
    if (!bound.Take(plu.DajPLU())) return false;
    lista.push_back(plu.PLU2Text(TylkoPLU));
  }
  return BezBledu;
}

}  // namespace

bool TKasa::aktualizuj_baze() {
  // The file is not kept whole: lines are taken as they are sent, so that
  // the memory of an upload does not grow with its length.
  ListaPLU.clear();
  // The tag names Plik2ListaPLU, which loads a whole file, though the goods
  // upload reads its lines itself here: a missing file is told under the tag
  // the calling programs know for it.
  if (!JestPlik("Plik2ListaPLU [K_13]")) return false;
  return ListaPLU2Kasa();
}

void TKasa::OdczytajSprzedaz() {
  OdczytDoPliku([this] { return SprzedazPLU2Lista(); }, &TKasa::ListaPLU2Plik);
}

void TKasa::OdczytajCennik() {
  OdczytDoPliku([this] { return Cennik2Lista(false); }, &TKasa::ListaPLU2Plik);
}

bool TKasa::ListaPLU2Kasa() {
  // One record for the whole file: every parse starts from the reset values.
  // The upload stops at the first line that fails; the lines before it stay
  // applied.
  TPLU plu(hGlobalDevice, TimeOut);
  LineReader plik(Plik);
  std::string linia;
  int32_t i = 0;
  for (; plik.Next(linia); ++i) {
    if (!plu.PLURozloz(i, linia) || !plu.PrzeniesDoKasy()) return false;
  }
  if (plik.Changed()) {
    // Rewritten while it was sent: the lines before this one were read
    // before the change and are applied; the rest is not sent.
    TError::Current().adderr(
        9000005, "ListaPLU2Kasa [K_28]",
        "Linia: " + std::to_string(int64_t{i} + 1) + Ansi(", plik zmieniony w trakcie wysyłania do kasy"));
    return false;
  }
  return true;
}

bool TKasa::Cennik2Lista(bool TylkoPLU) {
  ListaPLU.clear();
  if (!OpenReadContext(hGlobalDevice, ReadContext::kPriceList, TimeOut,
                       {"POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_12]",
                        "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_11]", true})) {
    return false;
  }
  TPLU plu(hGlobalDevice, TimeOut);
  return ZbierzLinie(plu, &TPLU::PLUZKasy, TylkoPLU, "Cennik2Lista [K_24]", ListaPLU);
}

bool TKasa::SprzedazPLU2Lista() {
  ListaPLU.clear();
  if (!OpenReadContext(hGlobalDevice, ReadContext::kGoodsTotals, TimeOut,
                       {"POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_10]",
                        "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_9]", false})) {
    return false;
  }
  TPLU plu(hGlobalDevice, TimeOut);
  return ZbierzLinie(plu, &TPLU::SprzedazZKasy, false, "SprzedazPLU2Lista [K_25]", ListaPLU);
}

}  // namespace varkel
