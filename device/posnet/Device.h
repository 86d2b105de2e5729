// A device handle's object: the connection type and parameters set before
// the open, the open's outcome, the link once open, and the requests
// started on it (reclaimed when the device closes).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Link.h"
#include "RequestState.h"

namespace posnet {

class Device {
 public:
  explicit Device(uint32_t connection_type) : connection_type_(connection_type) {}
  ~Device() { Close(); }

  void SetParam(uint32_t id, const std::string& value);
  // Opens the link unless open already; gives the outcome (also kept for
  // LastError).
  uint32_t Open(std::chrono::milliseconds timeout);
  uint32_t LastError();
  // Starts `body`; the result of the start call. `request` is filled also on
  // failure, completed with the failure's code.
  uint32_t Start(const std::shared_ptr<RequestState>& request, void* handle, const wire::Request& body);
  // Closes the link (failing what waits) and hands back the handles of
  // every request started on the device.
  std::vector<void*> Close();

 private:
  std::mutex mutex_;
  const uint32_t connection_type_;
  std::string serial_settings_;
  std::string host_;
  std::string port_;
  uint32_t last_error_ = 0;
  std::unique_ptr<Link> link_;
  std::vector<void*> requests_;
};

}  // namespace posnet
