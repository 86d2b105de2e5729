#include "platform/Console.h"

#include <csignal>

namespace platform {

void KeepRunningWhenConsoleGoes() {
  // A write to a pipe whose reader has gone then fails with EPIPE, which the
  // console stream takes as a failed write, instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
