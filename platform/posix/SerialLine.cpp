/*
 * Turns port numbers counted from 1 into ttyS device names and empties a line's queues, unread
 * input and unsent output alike.
 */
#include "platform/SerialLine.h"

#include <termios.h>

namespace platform {

std::string SerialPortDevice(unsigned port) { return "/dev/ttyS" + std::to_string(port - 1); }

void DiscardSerialBuffers(asio::serial_port& line) { ::tcflush(line.native_handle(), TCIOFLUSH); }

}  // namespace platform
