/* libposnet: the device handle, its connection, the wait for and status of
 * asynchronous requests, and the texts of error codes. The C interface is
 * fixed (docs/protocol.md, its device libraries): any pair of libraries
 * with these symbols can stand in for ours without rebuilding the tool. */
#ifndef VARKEL_POSNET_H
#define VARKEL_POSNET_H

#include <stdint.h>

#include "device_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef VARKEL_BUILDING_POSNET
#define POSNET_API VARKEL_DEVICE_EXPORT
#else
#define POSNET_API VARKEL_DEVICE_IMPORT
#endif

/* Connection types of POS_CreateDeviceHandle. */
#define POS_CONNECTION_SERIAL 1u
#define POS_CONNECTION_TCP 3u

/* Parameter ids of POS_SetDeviceParam. */
#define POS_PARAM_SERIAL_SETTINGS 0x20001u
#define POS_PARAM_0x2000A 0x2000Au
#define POS_PARAM_HOST 0x20005u
#define POS_PARAM_TCP_PORT 0x20006u

/* Result of POS_WaitForRequestCompleted when the time-out passed. */
#define POS_WAIT_TIMEOUT 0x10003u

POSNET_API void* VARKEL_DEVICE_CALL POS_CreateDeviceHandle(uint32_t connection_type);
POSNET_API uint32_t VARKEL_DEVICE_CALL POS_SetDebugLevel(void* device, int32_t level);
POSNET_API uint32_t VARKEL_DEVICE_CALL POS_SetDeviceParam(void* device, uint32_t param_id, const char* value);
POSNET_API void* VARKEL_DEVICE_CALL POS_OpenDevice(void* device);
POSNET_API uint32_t VARKEL_DEVICE_CALL POS_GetError(void* device);
POSNET_API uint32_t VARKEL_DEVICE_CALL POS_CloseDevice(void* device);
POSNET_API uint32_t VARKEL_DEVICE_CALL POS_WaitForRequestCompleted(void* request, uint32_t timeout_ms);
POSNET_API uint32_t VARKEL_DEVICE_CALL POS_GetRequestStatus(void* request);
POSNET_API const char* VARKEL_DEVICE_CALL POS_GetErrorString(uint32_t code, const char* language);

#ifdef __cplusplus
}
#endif

#endif
