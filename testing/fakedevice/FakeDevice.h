// A scriptable stand-in for libposnet and libhlapi, linked into the tool's
// unit tests in place of the real pair. Every exported function records its
// call with its arguments and answers from a per-function queue of scripted
// results; an empty queue gives the success default. Fetch calls copy the
// next scripted answer into the caller's buffers exactly as a library would:
// at most the buffer's size, zero-terminated only when there is room.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "device_abi.h"

// The scripting functions leave the library beside the device interface.
#ifdef VARKEL_BUILDING_FAKEDEVICE
#define FAKEDEVICE_API VARKEL_DEVICE_EXPORT
#else
#define FAKEDEVICE_API VARKEL_DEVICE_IMPORT
#endif

namespace fake {

// The device handle that the fake hands out; calls log it as "dev".
FAKEDEVICE_API void* DeviceHandle();

struct FAKEDEVICE_API Call {
  std::string name;
  std::vector<std::string> args;
  // "Name(a,b,c)": device handle as "dev", requests as "r1", "r2", ... in the
  // order they were started, a null request as "0", the request variable of
  // a start call as "req=0" when it was null on entry, texts unquoted.
  std::string ToString() const;
};

// Forgets every call, queue and answer.
FAKEDEVICE_API void Reset();

FAKEDEVICE_API const std::vector<Call>& Calls();
FAKEDEVICE_API std::vector<std::string> CallLog();    // every call as ToString()
FAKEDEVICE_API std::vector<std::string> CallNames();  // just the names, in order

// Queues results for one function, returned in order by its next calls.
// Functions: any POS_, POSS_ or POSG_ name. Defaults when the queue is empty:
// start calls 0 (and a fresh request handle), POS_WaitForRequestCompleted 0,
// POS_GetRequestStatus 0, POS_GetError 0, other uint32_t results 0.
FAKEDEVICE_API void Returns(const std::string& function, std::initializer_list<uint32_t> results);

// POS_CreateDeviceHandle and POS_OpenDevice give DeviceHandle() unless told
// to give null.
FAKEDEVICE_API void OpenGivesNull(bool null_handle);

// A start call that is told to leave the request variable untouched (as a
// library that could not start the request would).
FAKEDEVICE_API void StartLeavesRequestNull(const std::string& function, bool leave_null);

// POS_GetErrorString answers for one code (none: null pointer).
FAKEDEVICE_API void SetErrorString(uint32_t code, const std::string& text);

// Answers of the fetch calls, queued in order. A text longer than or equal
// to its buffer fills the buffer without a terminating zero.
struct PluAnswer {
  uint16_t plu = 0;
  std::string name, barcode, price, min_quantity;
  uint8_t packaging = 0, vat = 0, fixed_price = 0, group = 0;
  uint8_t b7 = 0, b9 = 0, b11 = 0, b13 = 0, b14 = 0;
};
struct PluStatAnswer {
  uint16_t plu = 0;
  std::string value, quantity, text5, text6;
};
struct PackAnswer {
  uint16_t number = 0;
  std::string name, barcode, price, min_quantity;
  uint8_t fixed_price = 0;
};
struct PackStatAnswer {
  uint16_t number = 0;
  std::string sold_quantity, returned_quantity, sold_value, returned_value, text7;
};
struct BarcodeAnswer {
  uint16_t plu = 0;
  std::string barcodes;  // line-feed separated, at most 256 bytes are copied
};

FAKEDEVICE_API void QueuePluRead(const PluAnswer& answer);
FAKEDEVICE_API void QueuePluStatRead(const PluStatAnswer& answer);
FAKEDEVICE_API void QueuePackRead(const PackAnswer& answer);
FAKEDEVICE_API void QueuePackStatRead(const PackStatAnswer& answer);
FAKEDEVICE_API void QueueBarcodeRead(const BarcodeAnswer& answer);

}  // namespace fake
