#include "records/Kod.h"

#include <array>
#include <unordered_set>

#include "error/Error.h"
#include "hlapi.h"
#include "link/DeviceRequest.h"
#include "link/RecordRead.h"
#include "platform/CodePage.h"
#include "records/ExchangeLine.h"
#include "tools/Tools.h"

namespace varkel {

using platform::Ansi;

namespace {

constexpr char kParseTag[] = "KodRozloz [D_1]";

}  // namespace

TKody::TKody(void* aGlobalDevice, int32_t aTimeout) : hGlobalDevice(aGlobalDevice), Timeout(aTimeout) { Zeruj(); }

void TKody::Zeruj() {
  NrLinii = 0;
  PLU = 0;
  barcodes.clear();
  czy_del = false;
}

bool TKody::BladLinii(std::string_view komunikat) {
  return RejectLine(kParseTag, NrLinii, komunikat);
}

bool TKody::KodRozloz(int32_t aNrLinii, std::string_view linia) {
  Zeruj();
  NrLinii = aNrLinii;
  ExchangeLineReader reader(linia);

  const auto pole_plu = reader.Next();
  if (!pole_plu) return BladLinii(Ansi("brak znaków końca pola PLU (\",\")"));
  if (HoldsNul(*pole_plu)) return BladLinii(NulMessage(1, "numer PLU"));
  const int32_t numer = RecordNumberField(*pole_plu);
  // Cut to 16 bits, such a number would name another goods item.
  if (!Fits16Bits(numer)) return BladLinii(OutOfRangeMessage(1, "numer PLU"));
  PLU = static_cast<uint16_t>(numer);

  const auto pole_kodow = reader.Next();
  if (!pole_kodow) return BladLinii(Ansi("brak znaków końca pola kodów kreskowych (\",\")"));
  if (HoldsNul(*pole_kodow)) return BladLinii(NulMessage(2, "kody kreskowe"));
  barcodes = ReplaceAll(*pole_kodow, ";", "\n");

  const auto rodzaj = reader.Last();
  if (!rodzaj) return BladLinii(Ansi("brak znaku końca pola oreślającego rodzaj rekordu (\")"));
  if (HoldsNul(*rodzaj)) return BladLinii(NulMessage(3, "rodzaj rekordu"));
  czy_del = *rodzaj == "K";
  return true;
}

std::string TKody::DajKody() const { return ReplaceAll(barcodes, "\n", ";"); }

std::string TKody::SzczegolyLinii() const {
  return ", Nr linii: " + std::to_string(NrLinii + 1) + ", PLU: " + std::to_string(PLU);
}

bool TKody::PrzeniesDoKasy() {
  if (!czy_del) return DodajDoKasy();
  std::string kody;
  if (!AktualneKody(kody)) return false;
  return UsunZKasy(kody);
}

bool TKody::DodajDoKasy() {
  return SendRequest(
      [&](void** request) { return POSS_BarcodeIns(hGlobalDevice, request, PLU, barcodes.c_str(), 0); },
      static_cast<uint32_t>(Timeout), {"POSS_BarcodeIns [D_7]", "POSS_BarcodeIns [D_6]", "POSS_BarcodeIns [D_5]"},
      SzczegolyLinii());
}

// A register that cannot be asked what the item holds stops the upload; it
// is reported, since an upload that stops unannounced would pass for a
// complete one. Only an end status says that the item holds no barcodes
// (903 for an item without any); any other status leaves it unknown, and is
// reported like a read that could not be made.
bool TKody::AktualneKody(std::string& kody) {
  kody.clear();
  DeviceRequest request;
  const char* failed = nullptr;
  uint32_t status = 0;
  if (Low16(request.Start([&](void** r) { return POSS_BarcodeRead(hGlobalDevice, r, PLU, 1); })) != 0) {
    failed = "POSS_BarcodeRead [D_10]";
    status = request.Status();
  } else if (!request.Wait(static_cast<uint32_t>(Timeout))) {
    failed = "POSS_BarcodeRead [D_11]";
    status = request.Status();
  } else {
    status = request.Status();
    if (Low16(status) == HLAPI_END_903 || Low16(status) == HLAPI_END_975) return true;
    if (Low16(status) != 0) failed = "POSS_BarcodeRead [D_12]";
  }
  if (failed != nullptr) {
    TError::Current().adderr(static_cast<int32_t>(status), failed, SzczegolyLinii());
    return false;
  }
  std::array<char, HLAPI_BARCODES_SIZE> buffer{};
  uint16_t numer = PLU;  // the answer's number must not replace the line's
  POSG_BarcodeRead(request.Handle(), &numer, buffer.data());
  kody = BufferText(buffer);
  return true;
}

// The delete request names a barcode without its goods item, so a listed
// barcode goes only when it is one of the item's own: a mere part of a
// longer barcode of this item may well be a whole barcode of another.
bool TKody::UsunZKasy(const std::string& kody) {
  std::unordered_set<std::string> w_kasie;
  for (std::string& kod : SplitText("\n", kody)) w_kasie.insert(std::move(kod));
  for (const std::string& kod : SplitText("\n", barcodes)) {
    if (kod.empty() || w_kasie.erase(kod) == 0) continue;
    const bool usuniety = SendRequest(
        [&](void** request) { return POSS_BarcodeDel(hGlobalDevice, request, kod.c_str(), 1); },
        static_cast<uint32_t>(Timeout), {"POSS_BarcodeDel [D_4]", "POSS_BarcodeDel [D_3]", "POSS_BarcodeDel [D_2]"},
        SzczegolyLinii());
    if (!usuniety) return false;
  }
  return true;
}

bool TKody::KodyZKasy(uint16_t aPLU, bool& BezBledu) {
  BezBledu = true;
  Zeruj();
  DeviceRequest request;
  if (request.Start([&](void** r) { return POSS_BarcodeRead(hGlobalDevice, r, aPLU, 1); }) == HLAPI_NO_MORE_RECORDS) {
    return false;
  }
  const char* failed = nullptr;
  uint32_t status = 0;
  if (!request.Wait(static_cast<uint32_t>(Timeout))) {
    failed = "POSS_BarcodeRead [D_9]";
    status = Low16(request.Status());
  } else {
    status = Low16(request.Status());
    if (status == 0) {
      std::array<char, HLAPI_BARCODES_SIZE> buffer{};
      uint16_t numer = aPLU;
      POSG_BarcodeRead(request.Handle(), &numer, buffer.data());
      barcodes = BufferText(buffer);
      return true;
    }
    if (status == HLAPI_END_903 || status == HLAPI_END_975) return false;
    failed = "POSS_BarcodeRead [D_8]";
  }
  TError::Current().adderr(static_cast<int32_t>(status), failed, "PLU: " + std::to_string(aPLU));
  BezBledu = false;
  return false;
}

}  // namespace varkel
