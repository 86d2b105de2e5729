/*
 * Runs one device request through start, wait and status check; the first step to fail ends it and
 * is recorded under its own tag.
 */
#include "link/DeviceRequest.h"

#include "error/Error.h"

namespace varkel {

bool SendRequest(const std::function<uint32_t(void**)>& start, WaitTime timeout, const RequestTags& tags,
                 const std::string& details) {
  DeviceRequest request;
  const char* failed = nullptr;
  if (request.Start(start) != 0) {
    failed = tags.start;
  } else if (!request.Wait(timeout)) {
    failed = tags.timeout;
  } else if (request.Status() != 0) {
    failed = tags.status;
  }
  if (failed == nullptr) return true;
  // Current() throws std::logic_error when no TError is registered.
  TError::Current().adderr(static_cast<int32_t>(request.Status()), failed, details);
  return false;
}

}  // namespace varkel
