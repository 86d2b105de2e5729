// The tool as a process in the background, for tests that stop it from
// outside: started with every stop signal at its default action, as a
// calling program would leave it (or with SIGHUP ignored, as nohup does),
// and waited for with a bound.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varkel::testkit {

struct ToolStart {
  int out = -1;                    // standard output; the null device when -1
  bool hangup_ignored = false;     // SIGHUP ignored, as under nohup
  std::string program = "varkel";  // or varkel-read, beside it
};

// Starts build/bin/varkel (or how.program) with `args` in `workdir`.
pid_t StartTool(const std::vector<std::string>& args, const std::string& workdir, const ToolStart& how = {});

// The wait status of `pid`; a run still going after 30 s is killed first
// (and the test fails).
int WaitTool(pid_t pid);

}  // namespace varkel::testkit
