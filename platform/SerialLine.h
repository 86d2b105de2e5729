// Serial ports as the operating system names and handles them: the device
// of port n (COMn), and dropping what an earlier session left in a line's
// buffers.
#pragma once

#include <asio/serial_port.hpp>

#include <string>

namespace platform {

// The system's device for COMn (n from 1): /dev/ttyS<n-1> on Linux,
// \\.\COMn on Windows.
std::string SerialPortDevice(unsigned port);

// Discards what waits unread in the line and what was not sent yet.
void DiscardSerialBuffers(asio::serial_port& line);

}  // namespace platform
