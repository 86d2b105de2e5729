#include "register/Kasa.h"

#include "error/Error.h"
#include "link/ReadContext.h"
#include "records/ExchangeLine.h"
#include "records/Kod.h"
#include "tools/StrToInt.h"
#include "tools/Tools.h"

namespace varkel {
namespace {

// Lines of ListaPLU are quoted exchange fields, so "12" must lose its quotes before StrToInt sees
// it.
std::string BezCudzyslowow(const std::string& linia) { return ReplaceAll(linia, "\"", ""); }

}  // namespace

bool TKasa::aktualizuj_kody() {
  if (!Plik2ListaKodow()) return false;
  return ListaKodow2Kasa();
}

bool TKasa::ListaKodow2Kasa() {
  TKody kody(hGlobalDevice, TimeOut);
  for (size_t i = 0; i < ListaKodow.size(); ++i) {
    if (!kody.KodRozloz(static_cast<int32_t>(i), ListaKodow[i])) return false;
    if (!kody.PrzeniesDoKasy()) return false;
  }
  return true;
}

void TKasa::OdczytajKody() {
  OdczytDoPliku(
      [this] {
        if (!Cennik2Lista(true)) return false;
        ListaKodow.clear();
        for (const std::string& linia : ListaPLU) {
          // The list holds the register's own 16-bit goods numbers.
          if (!KodyPLU2Lista(static_cast<uint16_t>(StrToInt(BezCudzyslowow(linia))))) return false;
        }
        return true;
      },
      &TKasa::ListaKodow2Plik);
}

bool TKasa::KodyPLU2Lista(uint16_t numer) {
  const bool otwarty = OpenReadContext(hGlobalDevice, ReadContext::kGoodsTotals, TimeOut,
                                       {"POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_18]",
                                        "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_17]", true});
  if (!otwarty) return false;
  TKody kody(hGlobalDevice, TimeOut);
  bool bez_bledu = true;
  if (kody.KodyZKasy(numer, bez_bledu)) {
    ListaKodow.push_back(JoinPlaced(barcodes::kReadOutFields, {{barcodes::kPlu.position, std::to_string(numer)},
                                                               {barcodes::kCodes.position, kody.DajKody()}}));
  }
  return bez_bledu;
}

bool TKasa::del_kody_towarow() {
  if (!Cennik2Lista(true)) return false;
  return UsunKodyListyPLU();
}

bool TKasa::UsunKodyListyPLU() {
  for (size_t i = 0; i < ListaPLU.size(); ++i) {
    // The index counts from zero here; UsunKodyPLU adds one for the report.
    if (!UsunKodyPLU(BezCudzyslowow(ListaPLU[i]), static_cast<int32_t>(i))) return false;
  }
  return true;
}

bool TKasa::del_kody_towaru(const std::string& cPLU) { return UsunKodyPLU(cPLU, 0); }

bool TKasa::UsunKodyPLU(const std::string& cPLU, int32_t NrLinii) {
  // The whole 32-bit number goes to the register, which refuses one that
  // names no goods item; nothing cuts it to another item's number.
  const auto numer = static_cast<uint32_t>(StrToInt(cPLU));
  TKody kody(hGlobalDevice, TimeOut);
  return kody.UsunWszystkieZKasy(numer, ", Nr linii: " + std::to_string(NrLinii + 1) + ", PLU: " + cPLU);
}

}  // namespace varkel
