// The C interface of libposnet. Every entry point checks its handle against
// the tables before use, so a null, stale or foreign handle gives a code
// instead of a crash, and no exception ever crosses into the caller.
#include <chrono>
#include <cstring>
#include <new>

#include "Bridge.h"
#include "DebugLog.h"
#include "Device.h"
#include "HandleTable.h"
#include "posnet.h"
#include "wire/LibraryStatus.h"
#include "wire/StatusCodes.h"

namespace posnet {
namespace {

namespace status = wire::status;

// Connect and handshake together: a register answers at once, so a few
// seconds tell a dead or foreign peer without holding the tool long.
constexpr std::chrono::milliseconds kOpenTimeout{3000};

HandleTable<Device>& Devices() {
  static HandleTable<Device> table;
  return table;
}

HandleTable<RequestState>& Requests() {
  static HandleTable<RequestState> table;
  return table;
}

// Runs `body`, turning an exception (out of memory, a thread that cannot
// start) into the library's internal-error code.
template <class F>
uint32_t Guarded(F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    DebugLog(std::string("internal error: ") + e.what());
    return status::kInternal;
  }
}

uint32_t StartRequest(void* device_handle, void** request_handle, const wire::Request& body) {
  return Guarded([&]() -> uint32_t {
    auto request = std::make_shared<RequestState>(wire::KindOf(body));
    void* handle = Requests().Add(request);
    if (request_handle != nullptr) *request_handle = handle;
    std::shared_ptr<Device> device = Devices().Find(device_handle);
    if (!device) {
      request->Complete(status::kNoDevice);
      return status::kNoDevice;
    }
    void* retired = nullptr;
    const uint32_t started = device->Start(request, handle, body, retired);
    // Whoever still holds the retired request (a waiter) keeps it alive;
    // the table lets go of it here.
    if (retired != nullptr) Requests().Remove(retired);
    return started;
  });
}

// Why a request handle finds nothing: retired by an open device, or never
// issued (or its device closed).
uint32_t MissingRequest(const void* handle) {
  bool retired = false;
  Devices().ForEach([&](Device& device) { retired = retired || device.Issued(handle); });
  return retired ? status::kRetired : status::kNoRequest;
}

uint32_t RequestAnswer(void* request_handle, wire::RequestKind kind, wire::AnswerFields& out) {
  std::shared_ptr<RequestState> request = Requests().Find(request_handle);
  if (!request) return MissingRequest(request_handle);
  const uint32_t code = request->Status();
  if (code != status::kOk) return code;
  std::optional<wire::AnswerFields> fields = request->Fields();
  if (request->Kind() != kind || !fields) return status::kNoAnswer;
  out = std::move(*fields);
  return status::kOk;
}

}  // namespace
}  // namespace posnet

using namespace posnet;

extern "C" {

void* VARKEL_DEVICE_CALL POS_CreateDeviceHandle(uint32_t connection_type) {
  try {
    return Devices().Add(std::make_shared<Device>(connection_type));
  } catch (const std::exception&) {
    return nullptr;
  }
}

uint32_t VARKEL_DEVICE_CALL POS_SetDebugLevel(void* device, int32_t) {
  return Devices().Find(device) ? status::kOk : status::kNoDevice;
}

uint32_t VARKEL_DEVICE_CALL POS_SetDeviceParam(void* device, uint32_t param_id, const char* value) {
  if (param_id == kBridgeParam && value != nullptr) {
    // The value is libhlapi's table to fill (Bridge.h), not a text.
    auto* bridge = reinterpret_cast<Bridge*>(const_cast<char*>(value));
    if (bridge->version != kBridgeVersion) return status::kInternal;
    bridge->start = &StartRequest;
    bridge->answer = &RequestAnswer;
    return status::kOk;
  }
  return Guarded([&]() -> uint32_t {
    std::shared_ptr<Device> found = Devices().Find(device);
    if (!found) return status::kNoDevice;
    found->SetParam(param_id, value == nullptr ? "" : value);
    return status::kOk;
  });
}

void* VARKEL_DEVICE_CALL POS_OpenDevice(void* device) {
  std::shared_ptr<Device> found = Devices().Find(device);
  if (found) found->Open(kOpenTimeout);
  // The same handle whatever the outcome: POS_GetError on it tells.
  return device;
}

uint32_t VARKEL_DEVICE_CALL POS_GetError(void* device) {
  std::shared_ptr<Device> found = Devices().Find(device);
  return found ? found->LastError() : status::kNoDevice;
}

uint32_t VARKEL_DEVICE_CALL POS_CloseDevice(void* device) {
  return Guarded([&]() -> uint32_t {
    std::shared_ptr<Device> found = Devices().Remove(device);
    if (!found) return status::kNoDevice;
    for (void* request : found->Close()) Requests().Remove(request);
    return status::kOk;
  });
}

uint32_t VARKEL_DEVICE_CALL POS_WaitForRequestCompleted(void* request, uint32_t timeout_ms) {
  std::shared_ptr<RequestState> found = Requests().Find(request);
  if (!found) return MissingRequest(request);
  return found->Wait(std::chrono::milliseconds(timeout_ms));
}

uint32_t VARKEL_DEVICE_CALL POS_GetRequestStatus(void* request) {
  std::shared_ptr<RequestState> found = Requests().Find(request);
  return found ? found->Status() : MissingRequest(request);
}

const char* VARKEL_DEVICE_CALL POS_GetErrorString(uint32_t code, const char* language) {
  if (language == nullptr || std::strcmp(language, "pl") != 0) return nullptr;
  try {
    return wire::DescriptionCp1250(code);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // extern "C"
