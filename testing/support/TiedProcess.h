// A server program a test starts (an emulated register, the hub) that ends
// with the test's process, however that ends: an assertion that returns
// early, an exception, a crash or an abort by a sanitizer. The system kills
// it (SIGKILL) when the thread that started it ends, so start it from the
// test's own thread. It holds none of the test's streams: its standard input
// is the null device and its output goes to files of the caller's, so that a
// test runner reading the test's output never waits for it. Linux only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varkel::testkit {

// Starts `command` (its program first, no shell, no search along PATH) with
// standard output to `out` and standard error to `err` (truncated; the same
// path takes both). Throws std::runtime_error when it cannot be started.
pid_t StartTiedProcess(const std::vector<std::string>& command, const std::string& out, const std::string& err);

}  // namespace varkel::testkit
