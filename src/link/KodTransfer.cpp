// TKody's requests: add, the read of an item's barcodes before a delete,
// delete, and the read-out's read.
#include <array>
#include <unordered_set>

#include "hlapi.h"
#include "link/DeviceRequest.h"
#include "link/RecordRead.h"
#include "records/Kod.h"
#include "tools/Tools.h"

namespace varkel {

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
  return SendRequest([&](void** request) { return POSS_BarcodeIns(hGlobalDevice, request, PLU, barcodes.c_str(), 0); },
                     Timeout, {"POSS_BarcodeIns [D_7]", "POSS_BarcodeIns [D_6]", "POSS_BarcodeIns [D_5]"},
                     SzczegolyLinii());
}

// A register that cannot be asked what the item holds stops the upload; it
// is reported, since an upload that stops unannounced would pass for a
// complete one. Only an end status says that the item holds no barcodes
// (903 for an item without any); any other status leaves it unknown, and is
// reported like a read that could not be made.
bool TKody::AktualneKody(std::string& kody) {
  kody.clear();
  std::array<char, HLAPI_BARCODES_SIZE> buffer{};
  bool odczytano = false;
  const bool znane =
      ReadNamedRecord([&](void** r) { return POSS_BarcodeRead(hGlobalDevice, r, PLU, 1); },
                      [&](void* request) {
                        uint16_t numer = PLU;  // the answer's number must not replace the line's
                        POSG_BarcodeRead(request, &numer, buffer.data());
                      },
                      Timeout, {"POSS_BarcodeRead [D_10]", "POSS_BarcodeRead [D_11]", "POSS_BarcodeRead [D_12]"},
                      SzczegolyLinii(), odczytano);
  if (odczytano) kody = BufferText(buffer);
  return znane;
}

// The delete request names a barcode without its goods item, so a listed
// barcode goes only when it is one of the item's own: a mere part of a
// longer barcode of this item may well be a whole barcode of another.
bool TKody::UsunZKasy(const std::string& kody) {
  std::unordered_set<std::string> w_kasie;
  for (std::string& kod : SplitText("\n", kody)) w_kasie.insert(std::move(kod));
  for (const std::string& kod : SplitText("\n", barcodes)) {
    if (kod.empty() || w_kasie.erase(kod) == 0) continue;
    const bool usuniety =
        SendRequest([&](void** request) { return POSS_BarcodeDel(hGlobalDevice, request, kod.c_str(), 1); }, Timeout,
                    {"POSS_BarcodeDel [D_4]", "POSS_BarcodeDel [D_3]", "POSS_BarcodeDel [D_2]"}, SzczegolyLinii());
    if (!usuniety) return false;
  }
  return true;
}

bool TKody::KodyZKasy(uint16_t aPLU, bool& BezBledu) {
  Zeruj();
  std::array<char, HLAPI_BARCODES_SIZE> buffer{};
  // The read's statuses are judged, and reported, by their low 16 bits; the
  // status is not read again after the fetch.
  const bool odczytano = ReadNextRecord([&](void** r) { return POSS_BarcodeRead(hGlobalDevice, r, aPLU, 1); },
                                        [&](void* request) {
                                          uint16_t numer = aPLU;
                                          POSG_BarcodeRead(request, &numer, buffer.data());
                                        },
                                        Timeout, {"POSS_BarcodeRead [D_9]", nullptr, "POSS_BarcodeRead [D_8]"},
                                        StatusBits::kLow16, "PLU: " + std::to_string(aPLU), BezBledu);
  if (!odczytano) return false;
  barcodes = BufferText(buffer);
  return true;
}

bool TKody::UsunWszystkieZKasy(uint32_t numer, const std::string& szczegoly) {
  return SendRequest([&](void** request) { return POSS_BarcodeDelAllForPLU(hGlobalDevice, request, numer, 1); },
                     Timeout,
                     {"POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_21]",
                      "POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_20]",
                      "POSS_BarcodeDelAllForPLU,POS_WaitForRequestCompleted [K_19]"},
                     szczegoly);
}

}  // namespace varkel
