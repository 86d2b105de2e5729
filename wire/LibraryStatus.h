// Status codes that the device libraries give themselves. The values that
// the register, the libraries and the tool share (the wait time-out and the
// ends of a walk) belong to the C interface: POS_WAIT_TIMEOUT in posnet.h,
// HLAPI_NO_MORE_RECORDS, HLAPI_END_903 and HLAPI_END_975 in hlapi.h.
#pragma once

#include <cstdint>

#include "posnet.h"

namespace wire::status {

constexpr uint32_t kOk = 0;
// The wait time-out cut to its low 16 bits, as the tool reports some statuses.
constexpr uint32_t kTimeoutLow16 = POS_WAIT_TIMEOUT & 0xFFFFu;
constexpr uint32_t kNoRequest = 10;
constexpr uint32_t kNoDevice = 11;
constexpr uint32_t kConnectionType = 12;
constexpr uint32_t kRefused = 20;
constexpr uint32_t kNoHost = 21;
constexpr uint32_t kConnectTimeout = 22;
constexpr uint32_t kNotRegister = 23;
constexpr uint32_t kHandshakeRefused = 24;
constexpr uint32_t kVersion = 25;
constexpr uint32_t kNoSerial = 30;
constexpr uint32_t kSerialSettingsRefused = 31;
constexpr uint32_t kBadSettings = 32;
constexpr uint32_t kBadPort = 33;
constexpr uint32_t kLost = 40;
constexpr uint32_t kBadFrame = 41;
constexpr uint32_t kBadAnswer = 42;
constexpr uint32_t kTooLong = 43;
constexpr uint32_t kNoAnswer = 44;
constexpr uint32_t kProtocol = 45;
constexpr uint32_t kPending = 46;
// A request handle of an open device that the library no longer keeps: a
// device keeps only its latest requests (device/posnet/Device.h).
constexpr uint32_t kRetired = 47;
constexpr uint32_t kInternal = 60;

}  // namespace wire::status
