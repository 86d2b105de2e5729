// The system's process table as the hub's crash tests need it: the runs of
// the tool found by their working directory or by their parent, and a
// process stopped (SIGSTOP) for sure before it is looked at or killed.
// Linux only (/proc), as those tests are.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varkel::testkit {

// The processes whose working directory lies under `dir`, as "pid in directory".
std::vector<std::string> ProcessesUnder(const std::string& dir);

// The live children of `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent);

// A process's state letter (R, S, T, Z...), or 0 when it is gone.
char StateOf(pid_t pid);

// Sends SIGSTOP and waits (at most 10 s) until the process is stopped; false
// when it ended or could not be stopped.
bool Freeze(pid_t pid);

}  // namespace varkel::testkit
