// The stop requests of a long-running program (a daemon or a service): POSIX
// SIGTERM and SIGINT; on Windows a console's Ctrl+C, Ctrl+Break, its closing,
// and the system's shutdown. The program takes them in one place, at a time
// of its choosing, and shuts down in order instead of ending at once.
#pragma once

#include <string>

namespace platform {

// Called once at the start, before any other thread starts: from now on a
// stop request no longer ends the process but waits for WaitForStopRequest.
// On POSIX the requests are blocked in the calling thread, so every thread
// started later starts with them blocked; a write to a closed pipe or
// socket fails instead of ending the process.
void HoldStopRequests();

// Blocks until a stop request comes; returns its name ("SIGTERM",
// "CTRL_C_EVENT", ...). On Windows a console's closing or the system's
// shutdown ends the process once the program returns from main, or when
// the system's time for it runs out.
std::string WaitForStopRequest();

}  // namespace platform
