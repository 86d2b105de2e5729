// A device handle's object: the connection type and parameters set before
// the open, the open's outcome, the link once open, and the requests
// started on it. Only the latest kKeptRequests requests are kept, so that a
// long upload's memory stays flat; an older handle is retired (its lookups
// give wire::status::kRetired) and the rest go when the device closes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Link.h"
#include "RequestState.h"

namespace posnet {

// Enough for any caller that starts a few requests before it waits for
// them; the tool waits for each before it starts the next.
constexpr std::size_t kKeptRequests = 64;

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
  // failure, completed with the failure's code. `retired` gets the handle
  // that this start pushed out of the kept ones, if any.
  uint32_t Start(const std::shared_ptr<RequestState>& request, void* handle, const wire::Request& body, void*& retired);
  // True when `handle` was a request of this device (kept or retired).
  bool Issued(const void* handle);
  // Closes the link (failing what waits) and hands back the handles of
  // the requests it still keeps.
  std::vector<void*> Close();

 private:
  // The open itself, under the lock; may throw.
  uint32_t Connect(std::chrono::milliseconds timeout);

  std::mutex mutex_;
  const uint32_t connection_type_;
  std::string serial_settings_;
  std::string host_;
  std::string port_;
  uint32_t last_error_ = 0;
  std::shared_ptr<Link> link_;
  std::deque<void*> requests_;  // kept, oldest first
  // The handle numbers ever issued here, as runs [first, last] of the
  // handle counter (one run while no other device starts requests between).
  std::vector<std::pair<uintptr_t, uintptr_t>> issued_;
};

}  // namespace posnet
