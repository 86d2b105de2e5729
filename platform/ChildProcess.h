// A program run as a child process: started with an argument vector (never
// through a shell, so no argument is ever read as a command), in a working
// directory of the caller's choice, with the null device as its standard
// input, its standard output and error together in one pipe that the caller
// reads (never a file, which a full disk could swallow), and with the
// caller's environment plus some entries of its own.
//
// The child inherits nothing but those three streams: no other descriptor or
// handle of the caller (a listening socket, a client's connection) stays open
// in it. It does not outlive its owner: killed when the object goes while it
// runs, and killed by the system when the caller's process dies, however it
// dies (Linux: the parent-death signal, sent when the thread that started
// the child ends; Windows: a job object that kills its processes when its
// last handle closes). Whatever the child leaves running when it ends (its
// own children) is killed then: nothing it started runs on unowned or holds
// its output open.
//
// The child is waited for with a deadline, and stopped when the caller wants
// it gone: on POSIX first asked (SIGTERM), then killed after a grace period;
// on Windows, where a child on a console of its own cannot be asked, killed
// at once (TerminateProcess). One thread at a time uses an object.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ChildStart {
  std::filesystem::path program;         // the program itself: no search along PATH
  std::vector<std::string> arguments;    // UTF-8, after the program's own name
  std::filesystem::path directory;       // its working directory
  std::vector<std::string> environment;  // NAME=value, in place of the caller's NAME
  size_t output_limit = 64 * 1024;       // bytes of its output kept; the rest is read and dropped
};

// How a child ended. On POSIX a signal may end it; on Windows every end has
// an exit code (a killed child's is kKilledExitCode).
struct ChildEnd {
  bool signalled = false;
  int exit_code = -1;  // when not signalled
  int signal = 0;      // when signalled
};

// What the child wrote to its standard output and error, together.
struct ChildOutput {
  std::string bytes;      // the first output_limit bytes
  size_t dropped = 0;     // bytes read past the limit
  bool complete = false;  // read to its end; when not, `problem` says why
  std::string problem;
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
  // would not (or would not promise what is said atop). Once per object.
  bool Start(const ChildStart& start, std::string& failure);

  // The system's number of the running child.
  long Id() const;

  // Waits for the child until `deadline`, reading its output meanwhile; true
  // once it has ended (then End() tells how). A deadline in the past only
  // looks.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  // Asks the child to stop, waits up to `grace` for it, then kills it, and
  // waits for its end (Windows: kills it at once).
  void Stop(std::chrono::milliseconds grace);

  ChildEnd End() const;

  // Once the child has ended: its output, read to the end of the pipe. A
  // pipe that some other process still holds open a few seconds after the
  // child's end, or that fails to read, gives an incomplete output.
  ChildOutput TakeOutput();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
