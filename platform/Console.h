// The console of a run. The calling program may have gone away from it
// before the run ends (a closed pipe, a closed console window): the run must
// still finish and record its outcome, so a console that is gone turns
// console writes into failed writes instead of ending the process.
#pragma once

namespace platform {

// Called once at the start of the process.
void KeepRunningWhenConsoleGoes();

}  // namespace platform
