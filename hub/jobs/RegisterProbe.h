// Whether a LAN register accepts a TCP connection at its host and port now,
// found out as the tool itself finds it out (its own TcpProbe), within the
// register's time-out. The connection is closed at once; not a byte is sent,
// so the register sees nothing but a connection come and go. A serial
// register is never probed: its port belongs to the runs.
#pragma once

#include <functional>
#include <optional>

#include "base/Settings.h"

namespace varkel::hub {

// True when the register accepted, false when it did not within its
// time-out; nothing when `give_up` ended the wait first (a stop), which
// tells nothing of the register. Never throws.
std::optional<bool> ProbeRegister(const RegisterSettings& r, const std::function<bool()>& give_up);

}  // namespace varkel::hub
