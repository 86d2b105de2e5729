// Placeholder until the real library lands: every open fails.
#include "posnet.h"

extern "C" {
// Creating a handle gives null and opening hands back whatever handle it was given, so the null
// travels through both calls, while the setters return 0 and a wait returns the time-out code at
// once.
void* POS_CreateDeviceHandle(uint32_t) { return nullptr; }
uint32_t POS_SetDebugLevel(void*, int32_t) { return 0; }
uint32_t POS_SetDeviceParam(void*, uint32_t, const char*) { return 0; }
void* POS_OpenDevice(void* device) { return device; }
uint32_t POS_GetError(void*) { return 1; }
uint32_t POS_CloseDevice(void*) { return 0; }
uint32_t POS_WaitForRequestCompleted(void*, uint32_t) { return POS_WAIT_TIMEOUT; }
uint32_t POS_GetRequestStatus(void*) { return 1; }
const char* POS_GetErrorString(uint32_t, const char*) { return nullptr; }
}
