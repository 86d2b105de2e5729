// A program run as a child process: started with an argument vector (never
// through a shell, so no argument is ever read as a command), in a working
// directory of the caller's choice, with the null device as its standard
// input and its standard output and error together in one new file, and with
// the caller's environment plus some entries of its own.
//
// The child is waited for with a deadline, and stopped when the caller wants
// it gone: on POSIX first asked (SIGTERM), then killed after a grace period;
// on Windows, where a child on a console of its own cannot be asked, killed
// at once (TerminateProcess). A child still running when its owner goes is
// killed and waited for, so none is left behind. One thread at a time uses
// an object.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ChildStart {
  std::filesystem::path program;         // the program itself: no search along PATH
  std::vector<std::string> arguments;    // UTF-8, after the program's own name
  std::filesystem::path directory;       // its working directory
  std::filesystem::path output;          // created or emptied; gets stdout and stderr
  std::vector<std::string> environment;  // NAME=value, in place of the caller's NAME
};

// How a child ended. On POSIX a signal may end it; on Windows every end has
// an exit code (a killed child's is kKilledExitCode).
struct ChildEnd {
  bool signalled = false;
  int exit_code = -1;  // when not signalled
  int signal = 0;      // when signalled
};

class ChildProcess {
 public:
  // The exit code a child killed on Windows ends with.
  static constexpr int kKilledExitCode = 0xC0DE;

  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child; false, with the reason in `failure`, when the system
  // would not. Once per object.
  bool Start(const ChildStart& start, std::string& failure);

  // Waits for the child until `deadline`; true once it has ended (then End()
  // tells how). A deadline in the past only looks.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  // Asks the child to stop, waits up to `grace` for it, then kills it, and
  // waits for its end (Windows: kills it at once).
  void Stop(std::chrono::milliseconds grace);

  ChildEnd End() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
