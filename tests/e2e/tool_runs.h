// Fixture of the command tests: an emulated register started for the test
// (over TCP or over a pseudo-terminal), runs of the tool binary against it in
// the test's own working directory, and the error file as Block(...) builds
// it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Emulator.h"
#include "support/WorkDir.h"

namespace varkel::testkit {

class ToolRunTest : public WorkDirTest {
 protected:
  using Args = std::vector<std::string>;

  void Start(bool pty, const Args& faults = {}) {
    EmulatorProcess::Options options;
    options.tcp = !pty;
    options.pty = pty;
    for (const std::string& fault : faults) {
      options.extra_args.push_back("--fault");
      options.extra_args.push_back(fault);
    }
    if (pty && !line_speed_.empty()) options.extra_args.insert(options.extra_args.end(), {"--line-speed", line_speed_});
    emulator_ = std::make_unique<EmulatorProcess>(Db(), options);
    pty_ = pty;
  }

  // The pseudo-terminal paced as a serial line of `speed` baud, which the
  // tool is then told as its port's speed.
  void StartPacedLine(const std::string& speed, const Args& faults = {}) {
    line_speed_ = speed;
    Start(true, faults);
  }

  // One run of the tool on the started emulator; gives its console output.
  std::string Run(const std::string& command, const std::string& file, const std::string& timeout = "5000") {
    return RunArgs(timeout, {command, file});
  }

  // The same with the arguments after the time-out given in full (command
  // 15 runs with six arguments).
  std::string RunArgs(const std::string& timeout, const Args& rest) {
    return RunBinary(&RunVarkelBinary, timeout, rest);
  }

  // One run of varkel-read on the started emulator: the kind (goods or
  // barcodes), the list file and the output file.
  std::string RunRead(const std::string& kind, const std::string& list, const std::string& out,
                      const std::string& timeout = "5000") {
    return RunBinary(&RunVarkelReadBinary, timeout, {kind, list, out});
  }

  // `binary` on the started emulator's link with `timeout`, then `rest`.
  using Binary = std::string (*)(const Args&, const std::string&, const Args&);
  std::string RunBinary(Binary binary, const std::string& timeout, const Args& rest) {
    Args args = pty_ ? Args{"neo", "COM", "7", Speed(), timeout}
                     : Args{"neo", "LAN", "127.0.0.1", std::to_string(emulator_->Port()), timeout};
    args.insert(args.end(), rest.begin(), rest.end());
    Args env;
    if (pty_) env.push_back("VARKEL_COM7=" + emulator_->PtyPath());
    return binary(args, dir_.string(), env);
  }

  // Arguments of a run over TCP with `timeout`, followed by `rest` (the
  // command and the exchange file), for a run started by hand.
  Args LanArgs(const std::string& timeout, const Args& rest) const {
    Args args{"neo", "LAN", "127.0.0.1", std::to_string(emulator_->Port()), timeout};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }

  // The trace lines that precede every block of a run.
  Args Trace() const {
    return {pty_ ? "Port: 7, szybkosc: " + Speed() : "Host: 127.0.0.1, port: " + std::to_string(emulator_->Port()),
            "Kasa: Neo"};
  }

  std::string ErrorFile() const { return Exists("ERROR.PSN") ? WithFixedStamps(ReadFile("ERROR.PSN")) : ""; }

  std::string Db() const { return Path("register.db"); }

  std::string Speed() const { return line_speed_.empty() ? "115200" : line_speed_; }

  std::unique_ptr<EmulatorProcess> emulator_;
  bool pty_ = false;
  std::string line_speed_;  // empty: the line is not paced
};

}  // namespace varkel::testkit
