// End-to-end test support: an emulated register started for one test, and
// runs of the real tool binary. The emulator runs as its own process from
// build/bin, on 127.0.0.1 with a port the system picks, over a database file
// of the test's own; it is stopped with SIGTERM when the object goes.
#pragma once

#include <string>
#include <vector>

namespace varkel::testing {

class EmulatorProcess {
 public:
  struct Options {
    bool tcp = true;                      // listen on 127.0.0.1, port picked by the system
    bool pty = false;                     // also open a pseudo-terminal
    std::vector<std::string> extra_args;  // e.g. fault injection options
  };

  // Starts build/bin/varkel-emulator on `db_path` and waits until it is ready.
  explicit EmulatorProcess(const std::string& db_path);
  EmulatorProcess(const std::string& db_path, const Options& options);
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  int Port() const { return port_; }
  const std::string& PtyPath() const { return pty_path_; }

  // Stops the emulator now (SIGTERM, then waits for it).
  void Stop();

 private:
  std::string db_path_;
  std::string pty_path_;
  int port_ = 0;
  int pid_ = -1;
};

// Runs `build/bin/varkel-emulator <args>` to completion (seed, sell, dump...)
// and returns its standard output; fails the test on a non-zero exit.
std::string RunEmulatorCommand(const std::vector<std::string>& args);

// Runs build/bin/varkel with `args` in `workdir` (which must hold
// posnet_pl.lng) and returns its standard output. `env` entries of the form
// NAME=value are added to the environment.
std::string RunVarkelBinary(const std::vector<std::string>& args, const std::string& workdir,
                            const std::vector<std::string>& env = {});

}  // namespace varkel::testing
