#include "link/RecordRead.h"

#include "error/Error.h"
#include "link/DeviceRequest.h"

namespace varkel {
namespace {

// The first two steps of a request on a named record: the start, judged by
// its result's low 16 bits, and the wait. The tag of the step that failed,
// or null when the request completed.
const char* StartAndWait(DeviceRequest& request, const std::function<uint32_t(void**)>& start, WaitTime timeout,
                         const char* tag_start, const char* tag_timeout) {
  if (Low16(request.Start(start)) != 0) return tag_start;
  if (!request.Wait(timeout)) return tag_timeout;
  return nullptr;
}

}  // namespace

bool RecordExists(const std::function<uint32_t(void**)>& start, WaitTime timeout, const CheckTags& tags,
                  const std::string& details, bool& BezBledu, const std::function<void(void*)>& fetch) {
  BezBledu = true;
  DeviceRequest request;
  const char* failed = StartAndWait(request, start, timeout, tags.start, tags.timeout);
  if (failed == nullptr) {
    const uint32_t status = request.Status();
    if (Low16(status) == 0) {
      if (fetch) fetch(request.Handle());
      return true;
    }
    if (!IsLibraryStatus(status)) return false;
    failed = tags.link;
  }
  TError::Current().adderr(static_cast<int32_t>(request.Status()), failed, details);
  BezBledu = false;
  return false;
}

bool ReadNamedRecord(const std::function<uint32_t(void**)>& start, const std::function<void(void*)>& fetch,
                     WaitTime timeout, const RequestTags& tags, const std::string& details, bool& fetched) {
  fetched = false;
  DeviceRequest request;
  const char* failed = StartAndWait(request, start, timeout, tags.start, tags.timeout);
  const uint32_t status = request.Status();
  if (failed == nullptr) {
    if (Low16(status) == HLAPI_END_903 || Low16(status) == HLAPI_END_975) return true;
    if (Low16(status) != 0) failed = tags.status;
  }
  if (failed != nullptr) {
    TError::Current().adderr(static_cast<int32_t>(status), failed, details);
    return false;
  }
  fetch(request.Handle());
  fetched = true;
  return true;
}

bool ReadNextRecord(const std::function<uint32_t(void**)>& start, const std::function<void(void*)>& fetch,
                    WaitTime timeout, const ReadTags& tags, StatusBits bits, const std::string& details,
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
    if (tags.fetch == nullptr) return true;
    const uint32_t after = status();
    if (after != 0) return report(tags.fetch, after);
    return true;
  }
  // Cut to 16 bits, 4391887 never matches; its low 16 bits are 975.
  if (first == HLAPI_NO_MORE_RECORDS || first == HLAPI_END_903 || first == HLAPI_END_975) return false;
  // A read without a fetch check looks at the status once, after the wait.
  return report(tags.status, tags.fetch == nullptr ? first : status());
}

}  // namespace varkel
