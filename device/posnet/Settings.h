// The connection settings as the device parameters give them: the serial
// settings text "COMn,speed,bits,parity,stop,flow" and the TCP port text.
// Parsing is strict, so that a mistyped setting fails the open with its own
// code instead of opening the line with a guess.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace posnet {

struct SerialSettings {
  unsigned port = 0;   // n of COMn, 1 and up
  unsigned speed = 0;  // bits per second
  unsigned data_bits = 8;
  char parity = 'N';       // N, E or O
  unsigned stop_bits = 1;  // 1 or 2
  char flow = 'N';         // N none, H hardware (RTS/CTS), X software (XON/XOFF)
};

std::optional<SerialSettings> ParseSerialSettings(std::string_view text);

// 1..65535 in decimal digits only.
std::optional<uint16_t> ParseTcpPort(std::string_view text);

// The device behind COMn: $VARKEL_COMn when set, else the system's device of
// that port (/dev/ttyS<n-1> on Linux, \\.\COMn on Windows).
std::string SerialDevicePath(unsigned port);

}  // namespace posnet
