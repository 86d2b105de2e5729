#include "support/Emulator.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/TiedProcess.h"

extern char** environ;

namespace varkel::testkit {
namespace {

using Clock = std::chrono::steady_clock;

std::string UniqueTempPath(const std::string& suffix) {
  static std::atomic<int> counter{0};
  return (std::filesystem::temp_directory_path() /
          ("varkel-emu-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix))
      .string();
}

// Never negative, because poll takes a negative time-out as wait forever. Part milliseconds are
// cut off, so 0.9 ms left already counts as 0.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `pid` until the deadline; its exit code, or -1. `max_rss_kb`,
// when given, receives the largest resident size the process reached.
int WaitFor(pid_t pid, Clock::time_point deadline, long* max_rss_kb = nullptr) {
  int status = 0;
  while (true) {
    rusage usage{};
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid && max_rss_kb) *max_rss_kb = usage.ru_maxrss;
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    // Checked after wait4, so a child that has already ended still gives its exit code when the
    // deadline has passed. Otherwise it is killed and then reaped, which leaves no zombie.
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct Spawned {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// Starts `program` without a shell, its stdout and stderr going to pipes.
Spawned Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& workdir,
              const std::vector<std::string>& env) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::array<int, 2> out{-1, -1}, err{-1, -1};
  if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!workdir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
  Spawned spawned;
  const int rc = ::posix_spawn(&spawned.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  spawned.out = out[0];
  spawned.err = err[0];
  if (rc != 0) {
    ::close(spawned.out);
    ::close(spawned.err);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  return spawned;
}

// Splits at the first '=', so "pty=/tmp/a=b" gives the value "/tmp/a=b". Lines without one are
// skipped, a repeated key keeps its last value, and an unreadable file gives an empty map.
std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace

TestTempDir::TestTempDir(const std::string& prefix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = (std::filesystem::temp_directory_path() /
          (prefix + "-" + std::to_string(::getpid()) + "-" + (test ? test->name() : "none")))
             .string();
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

TestTempDir::~TestTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TestTempDir::Path(const std::string& name) const { return dir_ + "/" + name; }

std::string EmulatorBinary() { return std::string(VARKEL_BINARY_DIR) + "/bin/varkel-emulator"; }

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workdir,
                         const std::vector<std::string>& env, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  Spawned spawned = Spawn(program, args, workdir, env);
  ProgramResult result;
  std::array<pollfd, 2> fds{pollfd{spawned.out, POLLIN, 0}, pollfd{spawned.err, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open = 2;
  while (open > 0 && MillisecondsLeft(deadline) > 0) {
    if (::poll(fds.data(), fds.size(), MillisecondsLeft(deadline)) <= 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      std::array<char, 4096> buffer;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  result.exit_code = WaitFor(spawned.pid, deadline, &result.max_rss_kb);
  return result;
}

EmulatorProcess::EmulatorProcess(const std::string& db_path) : EmulatorProcess(db_path, Options{}) {}

EmulatorProcess::EmulatorProcess(const std::string& db_path, const Options& options) : db_path_(db_path) {
  const std::string ready = UniqueTempPath(".ready");
  std::vector<std::string> args{"--db", db_path, "--ready-file", ready};
  if (options.tcp) args.insert(args.end(), {"--tcp", "127.0.0.1:" + std::to_string(options.tcp_port)});
  if (options.pty) args.insert(args.end(), {"--pty", UniqueTempPath(".pty")});
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  args.insert(args.begin(), EmulatorBinary());
  log_path_ = db_path + ".log";
  pid_ = StartTiedProcess(args, log_path_, log_path_);

  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(ready)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("varkel-emulator ended before it was ready: " + Said());
    }
    if (Clock::now() >= deadline) {
      Stop();
      throw std::runtime_error("varkel-emulator not ready within 10 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto values = ReadKeyValues(ready);
  std::filesystem::remove(ready);
  port_ = values.count("port") ? std::stoi(values.at("port")) : 0;
  pty_path_ = values.count("pty") ? values.at("pty") : "";
}

EmulatorProcess::~EmulatorProcess() { Stop(); }

std::string EmulatorProcess::Said() const {
  std::ifstream in(log_path_, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void EmulatorProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const int code = WaitFor(pid_, Clock::now() + std::chrono::seconds(10));
  pid_ = -1;
  EXPECT_EQ(code, 0) << "varkel-emulator did not shut down cleanly: " << Said();
}

void EmulatorProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // With no process id left, the destructor's Stop does nothing and does not complain about the
  // missing clean exit.
  pid_ = -1;
}

std::string RunEmulatorCommand(const std::vector<std::string>& args) {
  const ProgramResult result = RunProgram(EmulatorBinary(), args);
  EXPECT_EQ(result.exit_code, 0) << "varkel-emulator failed: " << result.err;
  return result.out;
}

namespace {

std::string RunToolBinary(const std::string& name, const std::vector<std::string>& args, const std::string& workdir,
                          const std::vector<std::string>& env) {
  const ProgramResult result = RunProgram(std::string(VARKEL_BINARY_DIR) + "/bin/" + name, args, workdir, env);
  EXPECT_EQ(result.exit_code, 0) << name << " did not exit normally: " << result.err;
  // Neither the tool nor its device libraries may write to standard error:
  // the calling program's console is no place for a debug trace.
  EXPECT_EQ(result.err, "");
  return result.out;
}

}  // namespace

std::string RunVarkelBinary(const std::vector<std::string>& args, const std::string& workdir,
                            const std::vector<std::string>& env) {
  return RunToolBinary("varkel", args, workdir, env);
}

std::string RunVarkelReadBinary(const std::vector<std::string>& args, const std::string& workdir,
                                const std::vector<std::string>& env) {
  return RunToolBinary("varkel-read", args, workdir, env);
}

WireClient WireClient::Tcp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  // A register that stops reading fails the write instead of hanging the test.
  timeval send_timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  return WireClient(fd);
}

WireClient WireClient::Line(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + device);
  // Raw mode stops the terminal from echoing, translating line ends or holding bytes back until a
  // newline, any of which would spoil binary frames.
  termios settings{};
  ::tcgetattr(fd, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(fd, TCSANOW, &settings);
  return WireClient(fd);
}

// The source is left with -1, so its destructor does not close the descriptor this object now
// owns.
WireClient::WireClient(WireClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      eof_(other.eof_),
      next_id_(other.next_id_),
      decoder_(std::move(other.decoder_)),
      frames_(std::move(other.frames_)) {}

WireClient::~WireClient() {
  if (fd_ >= 0) ::close(fd_);
}

void WireClient::SendBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    // send works on sockets only and fails with ENOTSOCK on a terminal, which gets a plain write
    // instead. Either may take just part of the bytes, so the loop goes on with the rest.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    const ssize_t written = n < 0 && errno == ENOTSOCK ? ::write(fd_, bytes.data(), bytes.size()) : n;
    if (written <= 0) throw std::runtime_error("write to the register failed");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void WireClient::SendFrame(wire::FrameKind kind, std::string_view payload) {
  SendBytes(wire::EncodeFrame(kind, payload));
}

std::optional<wire::HelloAck> WireClient::Hello(uint8_t version) {
  SendFrame(wire::FrameKind::kHello, *wire::EncodeHello(wire::Hello{std::string(wire::kProtocolName), version}));
  const auto frame = ReadFrame();
  wire::HelloAck ack;
  if (!frame || frame->kind != wire::FrameKind::kHelloAck ||
      wire::DecodeHelloAck(frame->payload, ack) != wire::DecodeError::kNone) {
    return std::nullopt;
  }
  return ack;
}

uint32_t WireClient::SendRequest(const wire::Request& request) {
  const uint32_t id = next_id_++;
  SendFrame(wire::FrameKind::kRequest, *wire::EncodeRequest(wire::RequestMessage{id, request}));
  return id;
}

std::optional<wire::AnswerMessage> WireClient::ReadAnswer(int timeout_ms) {
  const auto frame = ReadFrame(timeout_ms);
  wire::AnswerMessage answer;
  if (!frame || frame->kind != wire::FrameKind::kAnswer ||
      wire::DecodeAnswer(frame->payload, answer) != wire::DecodeError::kNone) {
    return std::nullopt;
  }
  return answer;
}

std::optional<wire::AnswerMessage> WireClient::Call(const wire::Request& request, int timeout_ms) {
  const uint32_t id = SendRequest(request);
  auto answer = ReadAnswer(timeout_ms);
  // Expects no older answer to be outstanding: after a SendRequest with id 1 whose answer was not
  // read, Call sends id 2, reads answer 1, drops it and gives nullopt.
  if (answer && answer->id != id) return std::nullopt;
  return answer;
}

// True means that bytes came, not that a frame is whole: one read of up to 4096 bytes may hold
// part of a frame or several, which is why ReadFrame loops.
bool WireClient::Fill(int timeout_ms) {
  pollfd fd{fd_, POLLIN, 0};
  if (eof_ || ::poll(&fd, 1, timeout_ms) <= 0) return false;
  std::array<char, 4096> buffer;
  const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n <= 0) {
    // A read error counts as the end too, and the flag stays set, so later calls return at once.
    eof_ = true;
    return false;
  }
  std::vector<wire::Frame> frames;
  decoder_.Feed(buffer.data(), static_cast<std::size_t>(n), frames);
  frames_.insert(frames_.end(), frames.begin(), frames.end());
  return true;
}

std::optional<wire::Frame> WireClient::ReadFrame(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Frames already queued are handed out even after damage was found behind them. The fixed
  // deadline means that a peer sending single bytes cannot stretch the wait.
  while (frames_.empty() && decoder_.Error() == wire::FrameError::kNone) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || !Fill(left)) break;
  }
  if (frames_.empty()) return std::nullopt;
  wire::Frame frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

bool WireClient::PeerClosed(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (frames_.empty() && !eof_) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    // Fill also gives false when it has just met the end of the stream; only false without eof_ is
    // a time-out. On eof_ the loop condition ends the wait.
    if (!Fill(left) && !eof_) return false;
  }
  return frames_.empty() && eof_;
}

}  // namespace varkel::testkit
