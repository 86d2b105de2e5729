/*
 * Keeps one device's settings, link and request handles under a single mutex. Parameters are
 * stored as text and parsed only when the link is opened; the outcome stays readable afterwards. A
 * start records its handle under the lock, then sends through its own copy of the link pointer
 * with the lock released. Closing detaches the link first and shuts it down after unlocking.
 */
#include "Device.h"

#include "Bridge.h"
#include "DebugLog.h"
#include "HandleTable.h"
#include "posnet.h"
#include "wire/LibraryStatus.h"

namespace posnet {

namespace status = wire::status;

void Device::SetParam(uint32_t id, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (id) {
    case POS_PARAM_SERIAL_SETTINGS: serial_settings_ = value; break;
    case POS_PARAM_HOST: host_ = value; break;
    case POS_PARAM_TCP_PORT: port_ = value; break;
    default: DebugLog("parameter " + std::to_string(id) + " = " + value + " (not used)"); break;
  }
}

uint32_t Device::Open(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Parameters changed while the link is up take effect only after a close and a new open.
  if (link_) return last_error_ = status::kOk;
  try {
    last_error_ = Connect(timeout);
  } catch (const std::exception& e) {
    // Out of memory or no thread to be had: the open failed, and says so.
    DebugLog(std::string("open: ") + e.what());
    last_error_ = status::kInternal;
  }
  DebugLog("open: status " + std::to_string(last_error_));
  return last_error_;
}

uint32_t Device::Connect(std::chrono::milliseconds timeout) {
  Target target;
  if (connection_type_ == POS_CONNECTION_SERIAL) {
    std::optional<SerialSettings> line = ParseSerialSettings(serial_settings_);
    if (!line) return status::kBadSettings;
    target.serial = true;
    target.line = *line;
  } else if (connection_type_ == POS_CONNECTION_TCP) {
    std::optional<uint16_t> port = ParseTcpPort(port_);
    if (!port) return status::kBadPort;
    target.host = host_;
    target.port = *port;
  } else {
    return status::kConnectionType;
  }
  uint32_t result = status::kOk;
  // On failure this leaves the link null and the reason in the result, so a later open tries
  // again.
  link_ = Link::Open(target, timeout, result);
  return result;
}

uint32_t Device::LastError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_error_;
}

uint32_t Device::Start(const std::shared_ptr<RequestState>& request, void* handle, const wire::Request& body,
                       void*& retired) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto number = reinterpret_cast<uintptr_t>(handle);
    // Handles 0x5A000 and 0x5A010 form one run; if another device takes 0x5A020, the next one
    // here, 0x5A030, begins a second run.
    if (!issued_.empty() && number == issued_.back().second + kHandleStep) {
      issued_.back().second = number;
    } else {
      issued_.emplace_back(number, number);
    }
    requests_.push_back(handle);
    retired = nullptr;
    // Each start adds one handle, so dropping one is enough: the 65th start retires the first.
    if (requests_.size() > kKeptRequests) {
      retired = requests_.front();
      requests_.pop_front();
    }
    link = link_;
  }
  if (!link) {
    request->Complete(status::kLost);
    return status::kLost;
  }
  if (DebugLogEnabled()) DebugLog(std::string("start ") + wire::RequestKindName(wire::KindOf(body)));
  return link->Start(request, body);
}

bool Device::Issued(const void* handle) {
  const auto number = reinterpret_cast<uintptr_t>(handle);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [first, last] : issued_) {
    // The remainder test rejects numbers between handles: 0x5A008 lies inside a run from 0x5A000
    // but is 8 off a step.
    if (number >= first && number <= last && (number - first) % kHandleStep == 0) return true;
  }
  return false;
}

std::vector<void*> Device::Close() {
  std::shared_ptr<Link> link;
  std::vector<void*> requests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link.swap(link_);
    requests.assign(requests_.begin(), requests_.end());
    requests_.clear();
  }
  // Closing waits for a reader and completes pending requests, so it runs without the device's
  // lock. The issued runs are kept, so old handles are still recognised.
  if (link) link->Close();
  return requests;
}

}  // namespace posnet
