/*
 * Stands in for the device library: it implements the C entry points, records each call with its
 * arguments as text and answers from what a test has queued. A test queues results and answers
 * first, runs the code that calls the library, then reads the recorded calls. The POSS_ functions
 * go through Start, which hands out a request handle; the POSG_ functions take one queued answer
 * and copy it to the caller's buffers. All of them share the one State behind S(), which lasts
 * until Reset.
 */
#include "fakedevice/FakeDevice.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "hlapi.h"
#include "posnet.h"

namespace fake {
namespace {

// All that the fake remembers between calls, held together so that Reset can clear it with one
// assignment. Results are queued by function name and answers by kind, both taken oldest first.
struct State {
  std::vector<Call> calls;
  std::map<std::string, std::deque<uint32_t>> results;
  // Start functions named here do not write *request, so a caller's null stays null.
  std::set<std::string> leave_null;
  std::map<uint32_t, std::string> error_strings;
  std::deque<PluAnswer> plu;
  std::deque<PluStatAnswer> plu_stat;
  std::deque<PackAnswer> pack;
  std::deque<PackStatAnswer> pack_stat;
  std::deque<BarcodeAnswer> barcode;
  // One flag for both POS_CreateDeviceHandle and POS_OpenDevice.
  bool open_null = false;
  // Request handles are addresses inside this block, so that they are
  // distinct, non-null and recognisable.
  char requests[4096] = {};
  size_t next_request = 0;
};

// Built on first use and shared by the helpers, the test controls and the C functions.
State& S() {
  static State state;
  return state;
}

// Only its address is used: it is the one device handle, apart from null and from the request
// handles.
char g_device = 0;

// Gives a name in place of an address, so that logs are the same in every run: "0" for null, "dev"
// for the fake's own handle, "?" for any other pointer.
std::string Dev(void* device) {
  if (device == nullptr) return "0";
  return device == &g_device ? "dev" : "?";
}

// Names a request by its place in the block, counted from 1: the first byte is "r1", the third
// "r3". "0" is left for null and "?" for a pointer from elsewhere.
std::string Req(void* request) {
  if (request == nullptr) return "0";
  const char* p = static_cast<const char*>(request);
  if (p >= S().requests && p < S().requests + sizeof S().requests) {
    return "r" + std::to_string(p - S().requests + 1);
  }
  return "?";
}

// Takes the oldest queued result of the function, or the fallback once none is left. With 5 queued
// for POS_GetError, the first call gives 5 and later ones 0.
uint32_t Next(const std::string& function, uint32_t fallback) {
  auto& queue = S().results[function];
  if (queue.empty()) return fallback;
  const uint32_t value = queue.front();
  queue.pop_front();
  return value;
}

void Record(std::string name, std::vector<std::string> args) {
  S().calls.push_back(Call{std::move(name), std::move(args)});
}

// Records a start call and hands out a request handle.
uint32_t Start(const std::string& name, void* device, void** request, std::vector<std::string> values) {
  // The handle is logged as it came in, before it is replaced below: a null shows as "req=0", a
  // handle used again as "req=r1".
  std::vector<std::string> args{Dev(device), *request == nullptr ? "req=0" : "req=" + Req(*request)};
  args.insert(args.end(), values.begin(), values.end());
  Record(name, std::move(args));
  // Does not depend on the queued result: a start that returns an error still hands out a handle,
  // unless its name is in leave_null.
  if (S().leave_null.count(name) == 0) {
    State& s = S();
    // The block has 4096 handles; the next one after them is r1 again.
    if (s.next_request >= sizeof s.requests) s.next_request = 0;
    *request = &s.requests[s.next_request++];
  }
  return Next(name, 0);
}

void CopyText(char* buffer, size_t size, const std::string& text) {
  std::memset(buffer, 'X', size);  // garbage after the text, as a library may leave
  // With a buffer of 4, "ab" leaves a, b, a zero and one X. A text of 4 or more characters fills
  // the buffer and gets no closing zero.
  const size_t n = std::min(size, text.size());
  std::memcpy(buffer, text.data(), n);
  if (n < size) buffer[n] = '\0';
}

std::string U(uint32_t v) { return std::to_string(v); }
std::string I(int32_t v) { return std::to_string(v); }

// An empty queue gives a default answer instead of failing, so a test may leave unqueued what it
// does not look at.
template <typename T>
T Pop(std::deque<T>& queue) {
  if (queue.empty()) return T{};
  T value = queue.front();
  queue.pop_front();
  return value;
}

}  // namespace

void* DeviceHandle() { return &g_device; }

// Gives, for example, "POS_SetDebugLevel(dev,1)". Arguments are joined as they are, without
// quotes, so a comma inside a text looks like a separator.
std::string Call::ToString() const {
  std::string out = name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ",";
    out += args[i];
  }
  return out + ")";
}

// Drops recorded calls, queued results, answers and error strings together, and request names
// start again at r1. Without it, results left over from one test would answer the calls of the
// next.
void Reset() { S() = State{}; }
// Refers to the live list: it grows with later calls and is emptied by Reset. CallLog and
// CallNames give copies.
const std::vector<Call>& Calls() { return S().calls; }

std::vector<std::string> CallLog() {
  std::vector<std::string> log;
  for (const auto& c : S().calls) log.push_back(c.ToString());
  return log;
}

std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  for (const auto& c : S().calls) names.push_back(c.name);
  return names;
}

// Adds to what is already queued: results 1 and then 2, given in two calls, come back in that
// order.
void Returns(const std::string& function, std::initializer_list<uint32_t> results) {
  auto& queue = S().results[function];
  queue.insert(queue.end(), results.begin(), results.end());
}

void OpenGivesNull(bool null_handle) { S().open_null = null_handle; }

// The name must be spelled exactly as the C function passes it to Start; any other name has no
// effect.
void StartLeavesRequestNull(const std::string& function, bool leave_null) {
  if (leave_null) {
    S().leave_null.insert(function);
  } else {
    S().leave_null.erase(function);
  }
}

// Replaces an earlier text for the same code.
void SetErrorString(uint32_t code, const std::string& text) { S().error_strings[code] = text; }

// Each queued answer serves one read. An empty queue does not signal the end of a list: a read
// past the last answer still returns 0, so a test that needs an end status has to queue it with
// Returns.
void QueuePluRead(const PluAnswer& a) { S().plu.push_back(a); }
void QueuePluStatRead(const PluStatAnswer& a) { S().plu_stat.push_back(a); }
void QueuePackRead(const PackAnswer& a) { S().pack.push_back(a); }
void QueuePackStatRead(const PackStatAnswer& a) { S().pack_stat.push_back(a); }
void QueueBarcodeRead(const BarcodeAnswer& a) { S().barcode.push_back(a); }

}  // namespace fake

using fake::Dev;
using fake::I;
using fake::Next;
using fake::Record;
using fake::Req;
using fake::Start;
using fake::U;

extern "C" {

// Gives the same handle as POS_OpenDevice, so the log cannot tell which of the two a later call
// was passed.
void* VARKEL_DEVICE_CALL POS_CreateDeviceHandle(uint32_t connection_type) {
  Record("POS_CreateDeviceHandle", {U(connection_type)});
  return fake::S().open_null ? nullptr : fake::DeviceHandle();
}

uint32_t VARKEL_DEVICE_CALL POS_SetDebugLevel(void* device, int32_t level) {
  Record("POS_SetDebugLevel", {Dev(device), I(level)});
  return Next("POS_SetDebugLevel", 0);
}

uint32_t VARKEL_DEVICE_CALL POS_SetDeviceParam(void* device, uint32_t param_id, const char* value) {
  // Room for "0x", eight digits and the closing zero. The id is logged in upper-case hex, so 26
  // shows as "0x1A".
  char id[16];
  std::snprintf(id, sizeof id, "0x%X", param_id);
  Record("POS_SetDeviceParam", {Dev(device), id, value});
  return Next("POS_SetDeviceParam", 0);
}

void* VARKEL_DEVICE_CALL POS_OpenDevice(void* device) {
  Record("POS_OpenDevice", {Dev(device)});
  // The device passed in is only logged; the answer depends on open_null alone.
  return fake::S().open_null ? nullptr : fake::DeviceHandle();
}

uint32_t VARKEL_DEVICE_CALL POS_GetError(void* device) {
  Record("POS_GetError", {Dev(device)});
  return Next("POS_GetError", 0);
}

uint32_t VARKEL_DEVICE_CALL POS_CloseDevice(void* device) {
  Record("POS_CloseDevice", {Dev(device)});
  return Next("POS_CloseDevice", 0);
}

// Returns at once: the time-out is recorded, never waited for.
uint32_t VARKEL_DEVICE_CALL POS_WaitForRequestCompleted(void* request, uint32_t timeout_ms) {
  Record("POS_WaitForRequestCompleted", {Req(request), U(timeout_ms)});
  return Next("POS_WaitForRequestCompleted", 0);
}

// Statuses follow the order of the calls, not the handle: with 1 and 0 queued, the first call
// gives 1 whichever request it names.
uint32_t VARKEL_DEVICE_CALL POS_GetRequestStatus(void* request) {
  Record("POS_GetRequestStatus", {Req(request)});
  return Next("POS_GetRequestStatus", 0);
}

// Null for a code without a text. Otherwise the pointer leads into the stored string, so it holds
// only until that code's text is set again or Reset is called. The language is logged but does not
// affect the lookup.
const char* VARKEL_DEVICE_CALL POS_GetErrorString(uint32_t code, const char* language) {
  Record("POS_GetErrorString", {U(code), language});
  auto& strings = fake::S().error_strings;
  const auto it = strings.find(code);
  return it == strings.end() ? nullptr : it->second.c_str();
}

// Here and in the other start functions the values follow the device and the request in the order
// of the C parameters, so a log line reads like the call.
uint32_t VARKEL_DEVICE_CALL POSS_CntxPLUInit(void* device, void** request, uint8_t a, uint8_t b, uint32_t c49) {
  return Start("POSS_CntxPLUInit", device, request, {U(a), U(b), U(c49)});
}

uint32_t VARKEL_DEVICE_CALL POSS_CntxPackInit(void* device, void** request, uint8_t a, uint8_t b, uint32_t c49) {
  return Start("POSS_CntxPackInit", device, request, {U(a), U(b), U(c49)});
}

uint32_t VARKEL_DEVICE_CALL POSS_PLUIns(void* device, void** request, uint32_t plu, const char* name,
                                        const char* barcode, const char* price, const char* min_quantity,
                                        uint32_t packaging, uint32_t mu, uint32_t discount, uint32_t group,
                                        uint32_t vat, uint32_t quantity_format, uint32_t fixed_price,
                                        uint32_t discount_flag, uint32_t notebook_flag, uint32_t overwrite,
                                        uint32_t overwrite_zero, uint32_t reserved) {
  // The texts are copied into the record byte for byte, so the caller may reuse its buffers
  // afterwards. They must not be null, since each becomes a std::string.
  return Start("POSS_PLUIns", device, request,
               {U(plu), name, barcode, price, min_quantity, U(packaging), U(mu), U(discount), U(group), U(vat),
                U(quantity_format), U(fixed_price), U(discount_flag), U(notebook_flag), U(overwrite), U(overwrite_zero),
                U(reserved)});
}

uint32_t VARKEL_DEVICE_CALL POSS_PLUDel(void* device, void** request, uint32_t plu, uint32_t a, uint32_t b,
                                        uint32_t c) {
  return Start("POSS_PLUDel", device, request, {U(plu), U(a), U(b), U(c)});
}

// Starts the read and nothing more: the goods data come from POSG_PLURead, one answer a call.
uint32_t VARKEL_DEVICE_CALL POSS_PLURead(void* device, void** request, uint32_t plu, uint8_t flag, uint32_t c49) {
  return Start("POSS_PLURead", device, request, {U(plu), U(flag), U(c49)});
}

// The request is logged but does not choose the answer. Every out pointer must be valid, and the
// text buffers must have their full HLAPI sizes, because CopyText writes each one to its end.
uint32_t VARKEL_DEVICE_CALL POSG_PLURead(void* request, uint16_t* plu, char* name, char* barcode, char* price,
                                         char* min_quantity, uint8_t* b7, uint8_t* packaging, uint8_t* b9, uint8_t* vat,
                                         uint8_t* b11, uint8_t* fixed_price, uint8_t* b13, uint8_t* b14, uint8_t* group,
                                         void* rest) {
  Record("POSG_PLURead", {Req(request)});
  // Taken before the result is known, so a call that returns an error uses up an answer too and
  // still fills the buffers.
  const fake::PluAnswer a = fake::Pop(fake::S().plu);
  *plu = a.plu;
  fake::CopyText(name, HLAPI_TEXT_SIZE, a.name);
  fake::CopyText(barcode, HLAPI_BARCODE_SIZE, a.barcode);
  fake::CopyText(price, HLAPI_TEXT_SIZE, a.price);
  fake::CopyText(min_quantity, HLAPI_TEXT_SIZE, a.min_quantity);
  *b7 = a.b7;
  *packaging = a.packaging;
  *b9 = a.b9;
  *vat = a.vat;
  *b11 = a.b11;
  *fixed_price = a.fixed_price;
  *b13 = a.b13;
  *b14 = a.b14;
  *group = a.group;
  // PluAnswer has no part for this block, so the caller finds zeros there.
  std::memset(rest, 0, HLAPI_REST_SIZE);
  return Next("POSG_PLURead", 0);
}

uint32_t VARKEL_DEVICE_CALL POSS_PLUStatRead(void* device, void** request, uint32_t zero, uint8_t flag, uint32_t c49) {
  return Start("POSS_PLUStatRead", device, request, {U(zero), U(flag), U(c49)});
}

uint32_t VARKEL_DEVICE_CALL POSG_PLUStatRead(void* request, uint16_t* plu, char* value, char* quantity, char* text5,
                                             char* text6) {
  Record("POSG_PLUStatRead", {Req(request)});
  // This queue is apart from that of POSG_PLURead, so the two kinds of read can be prepared in any
  // order.
  const fake::PluStatAnswer a = fake::Pop(fake::S().plu_stat);
  *plu = a.plu;
  fake::CopyText(value, HLAPI_TEXT_SIZE, a.value);
  fake::CopyText(quantity, HLAPI_TEXT_SIZE, a.quantity);
  fake::CopyText(text5, HLAPI_TEXT_SIZE, a.text5);
  fake::CopyText(text6, HLAPI_TEXT_SIZE, a.text6);
  return Next("POSG_PLUStatRead", 0);
}

uint32_t VARKEL_DEVICE_CALL POSS_PackIns(void* device, void** request, uint32_t number, const char* name,
                                         const char* barcode, const char* price, const char* min_quantity,
                                         uint32_t fixed_price, uint32_t overwrite, uint32_t nonzero,
                                         uint32_t reserved) {
  // The numbers go through U and show as plain decimals, flags included: a set flag is "1" in the
  // log.
  return Start("POSS_PackIns", device, request,
               {U(number), name, barcode, price, min_quantity, U(fixed_price), U(overwrite), U(nonzero), U(reserved)});
}

uint32_t VARKEL_DEVICE_CALL POSS_PackDel(void* device, void** request, uint32_t number, uint32_t a, uint32_t b,
                                         uint32_t c) {
  return Start("POSS_PackDel", device, request, {U(number), U(a), U(b), U(c)});
}

uint32_t VARKEL_DEVICE_CALL POSS_PackRead(void* device, void** request, uint32_t number, uint32_t c49) {
  return Start("POSS_PackRead", device, request, {U(number), U(c49)});
}

uint32_t VARKEL_DEVICE_CALL POSG_PackRead(void* request, uint16_t* number, char* name, char* barcode, char* price,
                                          char* min_quantity, uint8_t* fixed_price) {
  Record("POSG_PackRead", {Req(request)});
  // With nothing queued the default answer is copied out, over whatever the caller's buffers held.
  const fake::PackAnswer a = fake::Pop(fake::S().pack);
  *number = a.number;
  fake::CopyText(name, HLAPI_TEXT_SIZE, a.name);
  fake::CopyText(barcode, HLAPI_BARCODE_SIZE, a.barcode);
  fake::CopyText(price, HLAPI_TEXT_SIZE, a.price);
  fake::CopyText(min_quantity, HLAPI_TEXT_SIZE, a.min_quantity);
  *fixed_price = a.fixed_price;
  return Next("POSG_PackRead", 0);
}

uint32_t VARKEL_DEVICE_CALL POSS_PackStatRead(void* device, void** request, uint32_t a, uint32_t b, uint32_t c49) {
  return Start("POSS_PackStatRead", device, request, {U(a), U(b), U(c49)});
}

uint32_t VARKEL_DEVICE_CALL POSG_PackStatRead(void* request, uint16_t* number, char* sold_quantity,
                                              char* returned_quantity, char* sold_value, char* returned_value,
                                              char* text7) {
  Record("POSG_PackStatRead", {Req(request)});
  // As in the other reads, one answer is used up whatever result is queued.
  const fake::PackStatAnswer a = fake::Pop(fake::S().pack_stat);
  *number = a.number;
  fake::CopyText(sold_quantity, HLAPI_TEXT_SIZE, a.sold_quantity);
  fake::CopyText(returned_quantity, HLAPI_TEXT_SIZE, a.returned_quantity);
  fake::CopyText(sold_value, HLAPI_TEXT_SIZE, a.sold_value);
  fake::CopyText(returned_value, HLAPI_TEXT_SIZE, a.returned_value);
  fake::CopyText(text7, HLAPI_TEXT_SIZE, a.text7);
  return Next("POSG_PackStatRead", 0);
}

uint32_t VARKEL_DEVICE_CALL POSS_BarcodeIns(void* device, void** request, uint32_t plu, const char* barcodes,
                                            uint32_t c0) {
  return Start("POSS_BarcodeIns", device, request, {U(plu), barcodes, U(c0)});
}

uint32_t VARKEL_DEVICE_CALL POSS_BarcodeDel(void* device, void** request, const char* barcode, uint32_t c1) {
  return Start("POSS_BarcodeDel", device, request, {barcode, U(c1)});
}

uint32_t VARKEL_DEVICE_CALL POSS_BarcodeRead(void* device, void** request, uint32_t plu, uint32_t c1) {
  return Start("POSS_BarcodeRead", device, request, {U(plu), U(c1)});
}

uint32_t VARKEL_DEVICE_CALL POSG_BarcodeRead(void* request, uint16_t* plu, char* barcodes) {
  // *plu is an input as well, so it must be set before the call; it is logged here, before the
  // answer overwrites it. The other POSG_ functions log the request alone.
  Record("POSG_BarcodeRead", {Req(request), U(*plu)});
  const fake::BarcodeAnswer a = fake::Pop(fake::S().barcode);
  *plu = a.plu;
  // The buffer for a whole list of barcodes, with a size of its own, not the HLAPI_BARCODE_SIZE of
  // the single barcode in the other reads.
  fake::CopyText(barcodes, HLAPI_BARCODES_SIZE, a.barcodes);
  return Next("POSG_BarcodeRead", 0);
}

// Has its own name in the results and the log, so a test can make it fail apart from
// POSS_BarcodeDel.
uint32_t VARKEL_DEVICE_CALL POSS_BarcodeDelAllForPLU(void* device, void** request, uint32_t plu, uint32_t c1) {
  return Start("POSS_BarcodeDelAllForPLU", device, request, {U(plu), U(c1)});
}

}  // extern "C"
