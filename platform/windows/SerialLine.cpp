#include "platform/SerialLine.h"

#include <windows.h>

namespace platform {

// The \\.\ form reaches every port, COM10 and up included.
std::string SerialPortDevice(unsigned port) { return "\\\\.\\COM" + std::to_string(port); }

void DiscardSerialBuffers(asio::serial_port& line) { ::PurgeComm(line.native_handle(), PURGE_RXCLEAR | PURGE_TXCLEAR); }

}  // namespace platform
