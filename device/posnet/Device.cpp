#include "Device.h"

#include "Bridge.h"
#include "DebugLog.h"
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
  if (link_) return last_error_ = status::kOk;
  Target target;
  if (connection_type_ == POS_CONNECTION_SERIAL) {
    std::optional<SerialSettings> line = ParseSerialSettings(serial_settings_);
    if (!line) return last_error_ = status::kBadSettings;
    target.serial = true;
    target.line = *line;
  } else if (connection_type_ == POS_CONNECTION_TCP) {
    std::optional<uint16_t> port = ParseTcpPort(port_);
    if (!port) return last_error_ = status::kBadPort;
    target.host = host_;
    target.port = *port;
  } else {
    return last_error_ = status::kConnectionType;
  }
  uint32_t result = status::kOk;
  link_ = Link::Open(target, timeout, result);
  DebugLog("open: status " + std::to_string(result));
  return last_error_ = result;
}

uint32_t Device::LastError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_error_;
}

uint32_t Device::Start(const std::shared_ptr<RequestState>& request, void* handle, const wire::Request& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(handle);
  if (!link_) {
    request->Complete(status::kLost);
    return status::kLost;
  }
  DebugLog(std::string("start ") + wire::RequestKindName(wire::KindOf(body)));
  return link_->Start(request, body);
}

std::vector<void*> Device::Close() {
  std::unique_ptr<Link> link;
  std::vector<void*> requests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link.swap(link_);
    requests.swap(requests_);
  }
  if (link) link->Close();
  return requests;
}

}  // namespace posnet
