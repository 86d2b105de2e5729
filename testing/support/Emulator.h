// End-to-end test support: an emulated register started for one test, and
// runs of the real tool binary. The emulator runs as its own process from
// build/bin, on 127.0.0.1 with a port the system picks, over a database file
// of the test's own; it is stopped with SIGTERM when the object goes, and
// killed by the system when the test's process ends first. What it writes
// goes to a file beside its database.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/Frame.h"
#include "wire/Message.h"

namespace varkel::testkit {

class EmulatorProcess {
 public:
  struct Options {
    bool tcp = true;                      // listen on 127.0.0.1, port picked by the system
    int tcp_port = 0;                     // or this one: a register back on its address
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
  int Pid() const { return pid_; }
  // What it has written so far.
  std::string Said() const;

  // Stops the emulator now (SIGTERM, then waits for it).
  void Stop();
  // Kills it with SIGKILL, as a power cut would, and waits for it.
  void Kill();

 private:
  std::string db_path_;
  std::string pty_path_;
  std::string log_path_;
  int port_ = 0;
  int pid_ = -1;
};

// Runs `program` with `args` (no shell) in `workdir` (empty: the current
// one), with `env` entries added to the environment, and collects what it
// writes; a program still running after `timeout_ms` is killed.
struct ProgramResult {
  int exit_code = -1;   // -1 when it did not exit normally
  long max_rss_kb = 0;  // the largest resident size it reached
  std::string out;
  std::string err;
};
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir = "", const std::vector<std::string>& env = {},
                         int timeout_ms = 60000);

// build/bin/varkel-emulator.
std::string EmulatorBinary();

// A fresh, empty directory for the running test (process id and test name in
// its name), removed when the object goes.
class TestTempDir {
 public:
  explicit TestTempDir(const std::string& prefix);
  ~TestTempDir();
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;
  std::string Path(const std::string& name) const;

 private:
  std::string dir_;
};

// A client of the register protocol that speaks it byte by byte, for tests
// of the register's side: over TCP to 127.0.0.1 or over a (pseudo-)terminal
// device. Every read waits at most its time-out.
class WireClient {
 public:
  static WireClient Tcp(int port);
  static WireClient Line(const std::string& device);
  ~WireClient();
  WireClient(WireClient&& other) noexcept;
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;
  WireClient& operator=(WireClient&&) = delete;

  void SendBytes(std::string_view bytes);
  void SendFrame(wire::FrameKind kind, std::string_view payload);
  // Hello of this protocol; the register's HelloAck, if one came.
  std::optional<wire::HelloAck> Hello(uint8_t version = wire::kProtocolVersion);
  // Sends `request` under the next id and gives the answer to that id.
  std::optional<wire::AnswerMessage> Call(const wire::Request& request, int timeout_ms = 5000);
  uint32_t SendRequest(const wire::Request& request);
  std::optional<wire::AnswerMessage> ReadAnswer(int timeout_ms = 5000);

  // The next whole frame; nullopt on time-out, end of stream or a damaged
  // frame (then FrameError() tells which).
  std::optional<wire::Frame> ReadFrame(int timeout_ms = 5000);
  wire::FrameError FrameError() const { return decoder_.Error(); }
  // True when the peer ends the stream within the time, without sending
  // another frame.
  bool PeerClosed(int timeout_ms = 5000);

 private:
  explicit WireClient(int fd) : fd_(fd) {}
  // Reads what is there within the time; false on time-out or end of stream.
  bool Fill(int timeout_ms);

  int fd_ = -1;
  bool eof_ = false;
  uint32_t next_id_ = 1;
  wire::FrameDecoder decoder_;
  std::deque<wire::Frame> frames_;
};

// Runs `build/bin/varkel-emulator <args>` to completion (seed, sell, dump...)
// and returns its standard output; fails the test on a non-zero exit.
std::string RunEmulatorCommand(const std::vector<std::string>& args);

// Runs build/bin/varkel with `args` in `workdir` (which must hold
// posnet_pl.lng) and returns its standard output; anything on standard
// error fails the test. `env` entries of the form NAME=value are added to the
// environment.
std::string RunVarkelBinary(const std::vector<std::string>& args, const std::string& workdir,
                            const std::vector<std::string>& env = {});

// The same for build/bin/varkel-read.
std::string RunVarkelReadBinary(const std::vector<std::string>& args, const std::string& workdir,
                                const std::vector<std::string>& env = {});

}  // namespace varkel::testkit
