// Where a long-running program's log lines go on this system, as the system
// expects them. On Linux: standard error; when standard error is the system
// journal's own stream (systemd names it in JOURNAL_STREAM, and standard
// error is still that stream), each line carries its priority as journald
// reads it and no time of its own, since the journal stamps every line. On
// Windows, where a service has no console: a file of the program's own, and
// standard error too when the program has one (a console, or where its
// starter sends it).
#pragma once

namespace platform {

struct LogPlace {
  bool standard_error = false;  // lines go to standard error
  bool journal = false;         // standard error is the journal's stream: a "<N>" prefix, no time
  bool file = false;            // lines go to a file of the program's own
};

// Looked up once at the start of the program.
LogPlace ServiceLogPlace();

}  // namespace platform
