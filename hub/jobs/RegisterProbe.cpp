#include "jobs/RegisterProbe.h"

#include <exception>

#include "platform/TcpProbe.h"

namespace varkel::hub {

std::optional<bool> ProbeRegister(const RegisterSettings& r, const std::function<bool()>& give_up) {
  try {
    // The tool's own reading of the time-out: a negative number is a very
    // long wait.
    platform::TcpProbe probe(r.host, r.tcp_port, platform::TcpProbe::Wait(static_cast<uint32_t>(r.timeout_ms)));
    probe.Connect(give_up);
    return true;
  } catch (const std::exception&) {
    if (give_up && give_up()) return std::nullopt;
    return false;
  }
}

}  // namespace varkel::hub
