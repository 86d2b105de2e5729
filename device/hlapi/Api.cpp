// The C interface of libhlapi: each start call packs its arguments into the
// request of the same name and starts it on the device through libposnet;
// each fetch copies a finished read's answer into the caller's buffers,
// never past their sizes, zero-terminating a text only where there is room.
#include <algorithm>
#include <cstring>

#include "hlapi.h"
#include "posnet.h"
#include "posnet/Bridge.h"
#include "wire/LibraryStatus.h"

namespace {

namespace status = wire::status;
using wire::RequestKind;

// Obtains the entry points of libposnet once, on the first call that needs them; the language
// makes the initialisation of a local static safe against concurrent first calls. Start and Fetch
// both go through it.
const posnet::Bridge& TheBridge() {
  static const posnet::Bridge bridge = [] {
    posnet::Bridge b;
    // Set before the call, so that the receiving side can read the version from the structure it
    // is handed.
    b.version = posnet::kBridgeVersion;
    // The parameter value is the address of the structure, not text, despite its type. The device
    // is null because the exchange concerns the library and no particular device. The structure is
    // a local object, so the pointer has value only during this call. The result is not examined;
    // the users test the function pointers instead.
    POS_SetDeviceParam(nullptr, posnet::kBridgeParam, reinterpret_cast<const char*>(&b));
    return b;
  }();
  return bridge;
}

// Constructing a std::string from a null pointer is undefined, so null becomes an empty text. The
// result is a copy, which frees the request from the lifetime of the caller's buffer.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// `make` builds the request; it may throw (out of memory) like the start.
template <class Make>
uint32_t Start(void* device, void** request, Make&& make) {
  // No exception may cross the C interface, since the caller may not be C++. The request is built
  // inside the try block, so a failed allocation while copying its texts also comes back as
  // kInternal.
  try {
    const posnet::Bridge& bridge = TheBridge();
    // A null entry point means that the exchange with libposnet did not supply it; calling through
    // it would crash.
    if (bridge.start == nullptr) return status::kInternal;
    // The concrete request is wrapped in the common wire::Request here, which lets one bridge
    // function start all kinds. It also gets the caller's request pointer, through which the
    // handle is returned.
    return bridge.start(device, request, wire::Request(make()));
  } catch (const std::exception&) {
    return status::kInternal;
  }
}

// Runs `fill` on the answer of `request` when it is a finished read of
// `kind`; else gives the reason and leaves the buffers alone.
template <class Answer, class Fill>
uint32_t Fetch(void* request, RequestKind kind, Fill&& fill) {
  try {
    const posnet::Bridge& bridge = TheBridge();
    if (bridge.answer == nullptr) return status::kInternal;
    wire::AnswerFields fields;
    // The kind goes along so that a handle from another sort of request is turned down, with the
    // reason passed on unchanged to the caller.
    const uint32_t code = bridge.answer(request, kind, fields);
    if (code != status::kOk) return code;
    // get_if gives null instead of throwing when the variant holds another alternative, so a
    // mismatch becomes a plain status.
    const Answer* answer = std::get_if<Answer>(&fields);
    if (answer == nullptr) return status::kNoAnswer;
    // Reached only after all the checks, so on an error return the caller's buffers still hold
    // what they held before.
    fill(*answer);
    return status::kOk;
  } catch (const std::exception&) {
    return status::kInternal;
  }
}

// Copies by length, so zero bytes inside the data do not end the copy. With a size of 16, a
// 13-byte barcode fills offsets 0 to 12, gets its zero at 13 and leaves 14 and 15 untouched; 16 or
// more bytes fill the buffer with no zero. An empty text writes just the zero, and a null buffer
// is skipped.
void CopyBytes(const std::string& bytes, void* out, size_t size) {
  if (out == nullptr) return;
  const size_t n = std::min(bytes.size(), size);
  std::memcpy(out, bytes.data(), n);
  if (n < size) static_cast<char*>(out)[n] = '\0';
}

// The four texts that goods and packaging items share.
template <class Answer>
void CopyItemTexts(const Answer& a, char* name, char* barcode, char* price, char* min_quantity) {
  // The barcode buffer is the small one: using the text size for it would write past the caller's
  // 16 bytes.
  CopyBytes(a.name, name, HLAPI_TEXT_SIZE);
  CopyBytes(a.barcode, barcode, HLAPI_BARCODE_SIZE);
  CopyBytes(a.price, price, HLAPI_TEXT_SIZE);
  CopyBytes(a.min_quantity, min_quantity, HLAPI_TEXT_SIZE);
}

// T is deduced from both arguments, so the answer's field and the caller's variable must have the
// same type. A field that changes width stops the build instead of being cut silently.
template <class T>
void Put(T value, T* out) {
  if (out != nullptr) *out = value;
}

}  // namespace

extern "C" {

uint32_t VARKEL_DEVICE_CALL POSS_CntxPLUInit(void* device, void** request, uint8_t kind_a, uint8_t kind_b,
                                             uint32_t c49) {
  // Capturing by reference is sound because Start runs the lambda before it returns; the same
  // holds for the other start calls.
  return Start(device, request, [&] { return wire::CntxPLUInit{{kind_a, kind_b, c49}}; });
}

uint32_t VARKEL_DEVICE_CALL POSS_CntxPackInit(void* device, void** request, uint8_t kind_a, uint8_t kind_b,
                                              uint32_t c49) {
  return Start(device, request, [&] { return wire::CntxPackInit{{kind_a, kind_b, c49}}; });
}

uint32_t VARKEL_DEVICE_CALL POSS_PLUIns(void* device, void** request, uint32_t plu, const char* name,
                                        const char* barcode, const char* price, const char* min_quantity,
                                        uint32_t packaging, uint32_t mu, uint32_t discount, uint32_t group,
                                        uint32_t vat, uint32_t quantity_format, uint32_t fixed_price,
                                        uint32_t discount_flag, uint32_t notebook_flag, uint32_t overwrite,
                                        uint32_t overwrite_zero, uint32_t reserved) {
  // The texts are converted inside the lambda rather than before Start, which keeps their
  // allocations under its try block.
  return Start(device, request, [&] {
    // The fields are filled by position. Braces reject a narrowing conversion, but not two
    // exchanged values of the same type, so a change to wire::PLUIns has to be followed here by
    // hand.
    return wire::PLUIns{
        plu,       Text(name),     Text(barcode), Text(price),     Text(min_quantity), packaging,     mu,
        discount,  group,          vat,           quantity_format, fixed_price,        discount_flag, notebook_flag,
        overwrite, overwrite_zero, reserved};
  });
}

uint32_t VARKEL_DEVICE_CALL POSS_PLUDel(void* device, void** request, uint32_t plu, uint32_t a, uint32_t b,
                                        uint32_t c) {
  return Start(device, request, [&] { return wire::PLUDel{{plu, a, b, c}}; });
}

uint32_t VARKEL_DEVICE_CALL POSS_PLURead(void* device, void** request, uint32_t plu, uint8_t flag, uint32_t c49) {
  return Start(device, request, [&] { return wire::PLURead{plu, flag, c49}; });
}

uint32_t VARKEL_DEVICE_CALL POSG_PLURead(void* request, uint16_t* plu, char* name, char* barcode, char* price,
                                         char* min_quantity, uint8_t* b7, uint8_t* packaging, uint8_t* b9, uint8_t* vat,
                                         uint8_t* b11, uint8_t* fixed_price, uint8_t* b13, uint8_t* b14, uint8_t* group,
                                         void* rest) {
  // The answer type and the request kind are named separately and must belong together. A wrong
  // pair still compiles, and fails only at run time.
  return Fetch<wire::PLUReadAnswer>(request, RequestKind::kPLURead, [&](const wire::PLUReadAnswer& a) {
    Put(a.plu, plu);
    CopyItemTexts(a, name, barcode, price, min_quantity);
    Put(a.b7, b7);
    Put(a.packaging, packaging);
    Put(a.b9, b9);
    Put(a.vat, vat);
    Put(a.b11, b11);
    Put(a.fixed_price, fixed_price);
    Put(a.b13, b13);
    Put(a.b14, b14);
    Put(a.group, group);
    // The remaining bytes are handed on uninterpreted, at most 64 of them. When fewer arrive, only
    // one zero follows them and the end of the buffer keeps its old content.
    CopyBytes(a.rest, rest, HLAPI_REST_SIZE);
  });
}

uint32_t VARKEL_DEVICE_CALL POSS_PLUStatRead(void* device, void** request, uint32_t zero, uint8_t flag, uint32_t c49) {
  return Start(device, request, [&] { return wire::PLUStatRead{zero, flag, c49}; });
}

uint32_t VARKEL_DEVICE_CALL POSG_PLUStatRead(void* request, uint16_t* plu, char* value, char* quantity, char* text5,
                                             char* text6) {
  // Each of the four texts may take up to 48 bytes, so each buffer must have that size even if the
  // caller expects short numbers.
  return Fetch<wire::PLUStatReadAnswer>(request, RequestKind::kPLUStatRead, [&](const wire::PLUStatReadAnswer& a) {
    Put(a.plu, plu);
    CopyBytes(a.value, value, HLAPI_TEXT_SIZE);
    CopyBytes(a.quantity, quantity, HLAPI_TEXT_SIZE);
    CopyBytes(a.text5, text5, HLAPI_TEXT_SIZE);
    CopyBytes(a.text6, text6, HLAPI_TEXT_SIZE);
  });
}

uint32_t VARKEL_DEVICE_CALL POSS_PackIns(void* device, void** request, uint32_t number, const char* name,
                                         const char* barcode, const char* price, const char* min_quantity,
                                         uint32_t fixed_price, uint32_t overwrite, uint32_t nonzero,
                                         uint32_t reserved) {
  // Packaging has its own, shorter field list: after the shared texts come fixed_price, overwrite,
  // nonzero and reserved, with no group, VAT or discount.
  return Start(device, request, [&] {
    return wire::PackIns{number,      Text(name), Text(barcode), Text(price), Text(min_quantity),
                         fixed_price, overwrite,  nonzero,       reserved};
  });
}

uint32_t VARKEL_DEVICE_CALL POSS_PackDel(void* device, void** request, uint32_t number, uint32_t a, uint32_t b,
                                         uint32_t c) {
  return Start(device, request, [&] { return wire::PackDel{{number, a, b, c}}; });
}

uint32_t VARKEL_DEVICE_CALL POSS_PackRead(void* device, void** request, uint32_t number, uint32_t c49) {
  return Start(device, request, [&] { return wire::PackRead{number, c49}; });
}

uint32_t VARKEL_DEVICE_CALL POSG_PackRead(void* request, uint16_t* number, char* name, char* barcode, char* price,
                                          char* min_quantity, uint8_t* fixed_price) {
  // Uses the same text copying as goods, so the buffer sizes of the two reads stay alike.
  return Fetch<wire::PackReadAnswer>(request, RequestKind::kPackRead, [&](const wire::PackReadAnswer& a) {
    Put(a.number, number);
    CopyItemTexts(a, name, barcode, price, min_quantity);
    Put(a.fixed_price, fixed_price);
  });
}

uint32_t VARKEL_DEVICE_CALL POSS_PackStatRead(void* device, void** request, uint32_t a, uint32_t b, uint32_t c49) {
  return Start(device, request, [&] { return wire::PackStatRead{a, b, c49}; });
}

uint32_t VARKEL_DEVICE_CALL POSG_PackStatRead(void* request, uint16_t* number, char* sold_quantity,
                                              char* returned_quantity, char* sold_value, char* returned_value,
                                              char* text7) {
  // Five neighbouring texts share one type and size, so the compiler cannot notice a swap; each
  // name has to match its parameter.
  return Fetch<wire::PackStatReadAnswer>(request, RequestKind::kPackStatRead, [&](const wire::PackStatReadAnswer& a) {
    Put(a.number, number);
    CopyBytes(a.sold_quantity, sold_quantity, HLAPI_TEXT_SIZE);
    CopyBytes(a.returned_quantity, returned_quantity, HLAPI_TEXT_SIZE);
    CopyBytes(a.sold_value, sold_value, HLAPI_TEXT_SIZE);
    CopyBytes(a.returned_value, returned_value, HLAPI_TEXT_SIZE);
    CopyBytes(a.text7, text7, HLAPI_TEXT_SIZE);
  });
}

uint32_t VARKEL_DEVICE_CALL POSS_BarcodeIns(void* device, void** request, uint32_t plu, const char* barcodes,
                                            uint32_t c0) {
  return Start(device, request, [&] { return wire::BarcodeIns{plu, Text(barcodes), c0}; });
}

uint32_t VARKEL_DEVICE_CALL POSS_BarcodeDel(void* device, void** request, const char* barcode, uint32_t c1) {
  // A null barcode is sent as an empty text and not rejected here, so the judgement falls to the
  // other side.
  return Start(device, request, [&] { return wire::BarcodeDel{Text(barcode), c1}; });
}

uint32_t VARKEL_DEVICE_CALL POSS_BarcodeRead(void* device, void** request, uint32_t plu, uint32_t c1) {
  return Start(device, request, [&] { return wire::BarcodeRead{{plu, c1}}; });
}

uint32_t VARKEL_DEVICE_CALL POSG_BarcodeRead(void* request, uint16_t* plu, char* barcodes) {
  // The barcodes arrive as one text in a 256-byte buffer, far larger than the one for a single
  // barcode. A list of 256 bytes or more is cut there and has no terminating zero.
  return Fetch<wire::BarcodeReadAnswer>(request, RequestKind::kBarcodeRead, [&](const wire::BarcodeReadAnswer& a) {
    Put(a.plu, plu);
    CopyBytes(a.barcodes, barcodes, HLAPI_BARCODES_SIZE);
  });
}

uint32_t VARKEL_DEVICE_CALL POSS_BarcodeDelAllForPLU(void* device, void** request, uint32_t plu, uint32_t c1) {
  return Start(device, request, [&] { return wire::BarcodeDelAllForPLU{{plu, c1}}; });
}

}  // extern "C"
