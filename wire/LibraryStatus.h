// Status codes that the device libraries give themselves, and the values the
// register and the tool share (success, wait time-out, end of a walk).
#pragma once

#include <cstdint>

namespace wire::status {

constexpr uint32_t kOk = 0;
// 65539 cut to its low 16 bits, as the tool reports some statuses.
constexpr uint32_t kTimeoutLow16 = 3;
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
constexpr uint32_t kPending = 46;
// A request handle of an open device that the library no longer keeps: a
// device keeps only its latest requests (device/posnet/Device.h).
constexpr uint32_t kRetired = 47;
constexpr uint32_t kInternal = 60;
constexpr uint32_t kEnd903 = 903;
constexpr uint32_t kEnd975 = 975;
constexpr uint32_t kWaitTimeout = 65539;
constexpr uint32_t kNoMoreRecords = 4391887;

}  // namespace wire::status
