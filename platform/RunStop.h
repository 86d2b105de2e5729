// What a run leaves when it is stopped from outside before its end (POSIX:
// SIGTERM, SIGINT, SIGHUP; a Windows port: a console close or break). While a
// note is set, such a stop replaces one file with the note's bytes for that
// stop, whole, and then ends the process as the stop asks. The bytes of every
// stop are rendered when the note is set, so that nothing but writing them is
// left for the moment of the stop.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Gives the note's bytes for a stop named `stop` (e.g. "SIGTERM").
using StopNote = std::function<std::string(const std::string& stop)>;

// From now on a stop replaces `path` with note(name of the stop). A stop
// that the calling program has set to be ignored stays ignored.
void LeaveNoteWhenStopped(const std::string& path, const StopNote& note);

// The run's outcome is in place: a stop from now on leaves the file alone.
// The earlier handling of the stops comes back.
void ForgetStopNote();

// Holds stops back for its lifetime; one that came meanwhile takes effect
// when the object goes. Around the steps that put the run's outcome in
// place, so that a stop cannot come between them.
class StopsHeldBack {
 public:
  StopsHeldBack();
  ~StopsHeldBack();
  StopsHeldBack(const StopsHeldBack&) = delete;
  StopsHeldBack& operator=(const StopsHeldBack&) = delete;
};

}  // namespace platform
