#include "RegisterProbe.h"

#include <exception>

#include "link/TcpProbe.h"

namespace varkel::hub {

std::optional<bool> ProbeRegister(const RegisterSettings& r, const std::function<bool()>& give_up) {
  try {
    TcpProbe probe(r.host, r.tcp_port, WaitFromArgument(r.timeout_ms));
    probe.Connect(give_up);
    return true;
  } catch (const std::exception&) {
    if (give_up && give_up()) return std::nullopt;
    return false;
  }
}

}  // namespace varkel::hub
