// The three register reads that every record kind runs the same way. One asks
// whether the register holds a record, before it is deleted. One reads the
// record a request names. One fetches the next record of an open walk. The
// last two tell a fetched record, the end (no such record, or no further one)
// and a reported error apart; all three report each failure once under the
// step's own error-site tag. Goods and packaging records differ only in the
// calls, the tags and whether a status is judged by all its bits or only by
// the low 16.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "link/DeviceRequest.h"
#include "link/WaitTime.h"

namespace varkel {

// Error-site tags of the three ways an existence check can get no answer.
struct CheckTags {
  const char* start;    // the start call's result was not 0
  const char* timeout;  // the wait timed out
  const char* link;     // the request ended with a status of the libraries' own
};

// Whether the register holds a record. True: the request started, did not
// time out and ended with status 0, the start result and the status judged
// by their low 16 bits. False with BezBledu true: the register answered with
// a status of its own, which says it holds no such record. False with
// BezBledu false: the register could not be asked, or its answer was lost on
// the way (IsLibraryStatus); reported once under the step's tag with
// `details`, the code the request's status read anew. When the register
// holds the record, `fetch` (if given) copies it out of the request, so that
// a read by number decides as the check does.
bool RecordExists(const std::function<uint32_t(void**)>& start, WaitTime timeout, const CheckTags& tags,
                  const std::string& details, bool& BezBledu, const std::function<void(void*)>& fetch = nullptr);

// Reads one record the request names, not the next of a walk. True: the
// register answered; `fetched` tells whether `fetch` copied a record out of
// the request, or an end status (903, 975, judged by the low 16 bits) said
// the register holds none. False: the start result's low 16 bits were not 0,
// the wait timed out or the request ended with any other status; reported
// once under the step's tag with `details`, the code the whole status.
bool ReadNamedRecord(const std::function<uint32_t(void**)>& start, const std::function<void(void*)>& fetch,
                     WaitTime timeout, const RequestTags& tags, const std::string& details, bool& fetched);

// Error-site tags of the three failures of a walk's read.
struct ReadTags {
  const char* timeout;  // the wait timed out
  const char* fetch;    // the status read after the fetch was not 0; null: the
                        // status is read once, after the wait, and reported as read
  const char* status;   // the request ended with a status that is no end
};

// How a read judges and reports a status.
enum class StatusBits { kAll32, kLow16 };

// Reads the next record of an open walk: starts the read with `start`, waits,
// and on status 0 lets `fetch` copy the answer out of the request. Result
// true: `fetch` ran and the status after it was 0. False with BezBledu true:
// the walk has no further record (start result 4391887, or status 4391887,
// 903 or 975). False with BezBledu false: one error was reported with
// `details`, its code the status cut as `bits` says.
bool ReadNextRecord(const std::function<uint32_t(void**)>& start, const std::function<void(void*)>& fetch,
                    WaitTime timeout, const ReadTags& tags, StatusBits bits, const std::string& details,
                    bool& BezBledu);

// A text from a fixed-size answer buffer of the library: up to the first zero
// byte, or the whole buffer when it holds none.
template <size_t N>
std::string BufferText(const std::array<char, N>& buffer) {
  const void* zero = std::memchr(buffer.data(), '\0', N);
  return std::string(buffer.data(), zero == nullptr ? N : static_cast<const char*>(zero) - buffer.data());
}

}  // namespace varkel
