// A stop request from elsewhere than the console, for the Windows side of
// the platform alone: the Service Control Manager's stop reaches the program
// through the same WaitForStopRequest (StopRequest.h) as a Ctrl+C.
#pragma once

namespace platform {

// Wakes WaitForStopRequest with `name` unless a request came before; any
// thread may call it.
void PostStopRequest(const char* name);

}  // namespace platform
