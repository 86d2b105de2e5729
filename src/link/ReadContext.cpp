/*
 * Opens one of the three read contexts as a single request. StartContext picks the init call and
 * its kinds, a DeviceRequest runs it, and the first of wait and status to fail chooses the tag
 * that is reported.
 */
#include "link/ReadContext.h"

#include "error/Error.h"
#include "hlapi.h"
#include "link/DeviceRequest.h"

namespace varkel {
namespace {

// The kinds each context is opened with; the last argument is the constant
// the device interface fixes for it.
uint32_t StartContext(void* device, void** request, ReadContext context) {
  constexpr uint32_t kC49 = 49;
  switch (context) {
    case ReadContext::kPriceList: return POSS_CntxPLUInit(device, request, 0, 0, kC49);
    case ReadContext::kGoodsTotals: return POSS_CntxPLUInit(device, request, 2, 2, kC49);
    case ReadContext::kPackagingTotals: return POSS_CntxPackInit(device, request, 2, 2, kC49);
  }
  // Reached only by a value outside the enumeration, which opens the price list.
  return POSS_CntxPLUInit(device, request, 0, 0, kC49);
}

}  // namespace

bool OpenReadContext(void* device, ReadContext context, WaitTime timeout, const ContextTags& tags) {
  DeviceRequest request;
  request.Start([&](void** handle) { return StartContext(device, handle, context); });
  const char* failed = nullptr;
  if (!request.Wait(timeout)) {
    failed = tags.timeout;
  } else if (request.Status() != 0) {
    failed = tags.status;
  }
  if (failed == nullptr) return true;
  // The status is read anew for the report; with low16 set, 4391887 is reported as 975.
  const uint32_t code = tags.low16 ? Low16(request.Status()) : request.Status();
  TError::Current().adderr(static_cast<int32_t>(code), failed, "");
  return false;
}

}  // namespace varkel
