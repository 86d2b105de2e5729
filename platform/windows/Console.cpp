#include "platform/Console.h"

namespace platform {

// Windows sends no signal for a pipe whose reader has gone: the write fails,
// and the console stream takes it as a failed write. A closed console window
// is a stop, handled with the others (RunStop).
void KeepRunningWhenConsoleGoes() {}

}  // namespace platform
