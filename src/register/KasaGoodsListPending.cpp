// Stand-in for the goods list reader until the goods records arrive: walks
// the programmed goods and keeps one number-only line ("12") per item.
// Deleted when the goods branch is merged.
#include "error/Error.h"
#include "hlapi.h"
#include "link/DeviceRequest.h"
#include "records/ExchangeLine.h"
#include "register/Kasa.h"

namespace varkel {

// The flag is ignored: lines hold the number alone whichever form the caller asks for. The list is
// emptied first, so a failed open leaves no items of an earlier walk.
bool TKasa::Cennik2Lista(bool) {
  ListaPLU.clear();
  if (!OtworzKontekst([this](void** r) { return POSS_CntxPLUInit(hGlobalDevice, r, 0, 0, 49); },
                      "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_12]",
                      "POSS_CntxPLUInit,POS_WaitForRequestCompleted [K_11]", true)) {
    return false;
  }
  for (;;) {
    DeviceRequest request;
    // The end can show up at the start of a read, or, further down, as status 903 or 975 after the
    // wait; both are success.
    if (request.Start([this](void** r) { return POSS_PLURead(hGlobalDevice, r, 0, 1, 49); }) == kNoMoreRecords) {
      return true;
    }
    if (!request.Wait(TimeOut)) {
      TError::Current().adderr(static_cast<int32_t>(Low16(request.Status())), "POSG_PLURead [L_9]", "PLU: 0");
      return false;
    }
    const uint32_t status = Low16(request.Status());
    if (status == kEnd903 || status == kEnd975) return true;
    if (status != 0) {
      TError::Current().adderr(static_cast<int32_t>(status), "POSG_PLURead [l_8]", "PLU: 0");
      return false;
    }
    // The fetch fills all of these buffers, but only the number is kept.
    uint16_t plu = 0;
    char name[HLAPI_TEXT_SIZE], barcode[HLAPI_BARCODE_SIZE], price[HLAPI_TEXT_SIZE], min[HLAPI_TEXT_SIZE];
    uint8_t b[9];
    char rest[HLAPI_REST_SIZE];
    POSG_PLURead(request.Handle(), &plu, name, barcode, price, min, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                 &b[6], &b[7], &b[8], rest);
    // The status is read again because the fetch itself can fail, and then the number must not be
    // used.
    const uint32_t fetched = Low16(request.Status());
    if (fetched != 0) {
      TError::Current().adderr(static_cast<int32_t>(fetched), "POSG_PLURead [L_7]", "PLU: 0");
      return false;
    }
    ListaPLU.push_back(JoinFields({std::to_string(plu)}));
  }
}

}  // namespace varkel
