// One asynchronous register request as every register operation runs it:
// start it with a null request variable, wait at most the time-out, read its
// status. SendRequest adds the reporting shared by every write and delete:
// the first failing step is reported once, under its own error-site tag,
// with the request's status read anew as the code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "hlapi.h"
#include "posnet.h"
#include "link/WaitTime.h"

namespace varkel {

inline uint32_t Low16(uint32_t value) { return value & 0xFFFFu; }

// True for a status that the device libraries give themselves, when the link
// failed rather than the register answered: the connection was lost, an
// answer came damaged or did not fit its request. The libraries' own codes
// lie below 900 (docs/protocol.md); 65539 is the status of a request whose
// wait timed out. The register's answers, the end statuses among them, lie
// above.
inline bool IsLibraryStatus(uint32_t status) { return status != 0 && (status < 900 || status == POS_WAIT_TIMEOUT); }

class DeviceRequest {
 public:
  // Calls `start` with the address of the request variable, set to null
  // first; returns the start call's result.
  uint32_t Start(const std::function<uint32_t(void**)>& start) {
    handle_ = nullptr;
    return start(&handle_);
  }
  // False when the wait timed out.
  bool Wait(WaitTime timeout) const {
    return POS_WaitForRequestCompleted(handle_, timeout.count()) != POS_WAIT_TIMEOUT;
  }
  uint32_t Status() const { return POS_GetRequestStatus(handle_); }
  void* Handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
};

// Error-site tags of the three steps of a write or delete.
struct RequestTags {
  const char* start;    // the start call's result was not 0
  const char* timeout;  // the wait timed out
  const char* status;   // the request ended with a non-zero status
};

// Starts, waits and checks one request; on the first failing step reports
// the request's status (all 32 bits) with that step's tag and `details`.
bool SendRequest(const std::function<uint32_t(void**)>& start, WaitTime timeout, const RequestTags& tags,
                 const std::string& details);

}  // namespace varkel
