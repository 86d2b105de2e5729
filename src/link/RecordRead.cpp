#include "link/RecordRead.h"

#include "error/Error.h"
#include "link/DeviceRequest.h"

namespace varkel {

bool RecordExists(const std::function<uint32_t(void**)>& start, uint32_t timeout, const CheckTags& tags,
                  const std::string& details, bool& BezBledu) {
  BezBledu = true;
  DeviceRequest request;
  const char* failed = nullptr;
  if (Low16(request.Start(start)) != 0) {
    failed = tags.start;
  } else if (!request.Wait(timeout)) {
    failed = tags.timeout;
  } else {
    const uint32_t status = request.Status();
    if (Low16(status) == 0) return true;
    if (!IsLibraryStatus(status)) return false;
    failed = tags.link;
  }
  TError::Current().adderr(static_cast<int32_t>(request.Status()), failed, details);
  BezBledu = false;
  return false;
}

bool ReadNextRecord(const std::function<uint32_t(void**)>& start, const std::function<void(void*)>& fetch,
                    uint32_t timeout, const ReadTags& tags, StatusBits bits, const std::string& details,
                    bool& BezBledu) {
  BezBledu = true;
  DeviceRequest request;
  // Any other start result goes on to the wait, which then tells.
  if (request.Start(start) == HLAPI_NO_MORE_RECORDS) return false;
  const auto status = [&] {
    const uint32_t value = request.Status();
    return bits == StatusBits::kLow16 ? Low16(value) : value;
  };
  const auto report = [&](const char* tag, uint32_t code) {
    TError::Current().adderr(static_cast<int32_t>(code), tag, details);
    BezBledu = false;
    return false;
  };
  if (!request.Wait(timeout)) return report(tags.timeout, status());
  const uint32_t first = status();
  if (first == 0) {
    fetch(request.Handle());
    const uint32_t after = status();
    if (after != 0) return report(tags.fetch, after);
    return true;
  }
  // Cut to 16 bits, 4391887 never matches; its low 16 bits are 975.
  if (first == HLAPI_NO_MORE_RECORDS || first == HLAPI_END_903 || first == HLAPI_END_975) return false;
  return report(tags.status, status());
}

}  // namespace varkel
