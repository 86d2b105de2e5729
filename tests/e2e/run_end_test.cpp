// How a run of the tool ends when things around it go wrong, against the
// emulated register: a path that is no regular file of ours, a console that
// has gone, a run stopped from outside (a signal that can be caught, and
// SIGKILL) mid read-out and mid upload, and the mode of every file it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Emulator.h"
#include "tool_runs.h"

extern char** environ;

namespace varkel {
namespace {

using namespace std::chrono_literals;
using testkit::Block;
using V = std::vector<std::string>;

// A run of the tool in the background, its standard output on `out` (the
// null device when -1), every stop signal at its default action as a
// calling program would leave it.
pid_t StartTool(const V& args, const std::string& workdir, int out = -1) {
  std::vector<std::string> argv_text{std::string(VARKEL_BINARY_DIR) + "/bin/varkel"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv_text[0].c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  EXPECT_EQ(rc, 0);
  return pid;
}

// The wait status of `pid`; a run still going after 30 s is killed first.
int WaitTool(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  return status;
}

// Makes a FIFO or a bound socket at `path`.
void MakeSpecial(const std::string& path, bool fifo) {
  if (fifo) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    return;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  ASSERT_EQ(bound, 0);
}

std::filesystem::file_type TypeOf(const std::string& path) { return std::filesystem::symlink_status(path).type(); }

const std::string kGoods =
    "\"1\",\"Chleb\",\"\",\"4.20\",\"\",\"\",\"1\",\"1\",\"1\",\"1\",\"0\",\"\"\r\n"
    "\"2\",\"Maslo\",\"\",\"7.99\",\"\",\"\",\"0\",\"0\",\"2\",\"2\",\"0\",\"\"\r\n"
    "\"3\",\"Ser\",\"\",\"29.90\",\"\",\"\",\"0\",\"0\",\"2\",\"2\",\"0\",\"\"\r\n";

class RunEndTest : public testkit::ToolRunTest {
 protected:
  V LanArgs(const std::string& timeout, const V& rest) const {
    V args{"neo", "LAN", "127.0.0.1", std::to_string(emulator_->Port()), timeout};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }

  // Names in the working directory that a run may have left: temporary
  // files start with a dot.
  V DotFiles() const {
    V names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.') names.push_back(name);
    }
    return names;
  }

  void SeedGoods(int count) {
    for (int plu = 1; plu <= count; ++plu) {
      testkit::RunEmulatorCommand(
          {"add-plu", "--db", Db(), "--plu", std::to_string(plu), "--name", "Towar " + std::to_string(plu)});
    }
  }

  // Starts a run that the register holds up at the request `fault` names,
  // waits until the run has begun (its ERROR.PSN says it has not finished)
  // and a little more, then stops it with `signal`.
  int StopMidRun(const V& rest, int signal) {
    std::filesystem::remove(Path("ERROR.PSN"));  // an earlier run's
    const pid_t pid = StartTool(LanArgs("60000", rest), dir_.string());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!Exists("ERROR.PSN") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(700ms);
    ::kill(pid, signal);
    return WaitTool(pid);
  }
};

// A read-out leaves a device, a FIFO or a socket given as its exchange file
// as it was, and says so.
TEST_F(RunEndTest, AReadOutLeavesAPathThatIsNoRegularFileAlone) {
  SeedGoods(2);
  Start(false);
  for (const char* command : {"2", "3", "9", "11"}) {
    for (const bool fifo : {true, false}) {
      const std::string path = Path("wyjscie");
      std::filesystem::remove(path);
      MakeSpecial(path, fifo);
      EXPECT_EQ(Run(command, path), "");
      EXPECT_EQ(ErrorFile(), Block(Trace(), 9000009, "OdczytDoPliku [K_23]", "Inny błąd",
                                   {"Plik: " + path, "nie jest zwykłym plikiem, pozostawiony bez zmian"}))
          << command << fifo;
      EXPECT_EQ(TypeOf(path), fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::socket);
    }
  }
}

// An upload from a FIFO that nobody writes to ends at once, as a missing
// input does.
TEST_F(RunEndTest, AnUploadFromAFifoEndsAsAMissingInput) {
  Start(false);
  const std::string path = Path("wejscie");
  MakeSpecial(path, true);
  const std::pair<const char*, const char*> cases[] = {
      {"1", "Plik2ListaPLU [K_13]"}, {"16", "Plik2ListaPLU [K_13]"}, {"12", "Plik2ListaKodow [K_16]"}};
  for (const auto& [command, funkcja] : cases) {
    const testkit::ProgramResult result = testkit::RunProgram(
        std::string(VARKEL_BINARY_DIR) + "/bin/varkel", LanArgs("5000", {command, path}), dir_.string(), {}, 15000);
    EXPECT_EQ(result.exit_code, 0) << command;
    EXPECT_EQ(ErrorFile(), Block(Trace(), 9000006, funkcja, "Brak pliku wejsciowego", {"Plik: " + path})) << command;
  }
}

// A console whose reader has gone does not cost the run its error file.
TEST_F(RunEndTest, AClosedConsolePipeStillGivesTheErrorFile) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  const pid_t pid = StartTool({"neo", "COM", "1", "9600", "1000", "abc", "x"}, dir_.string(), pipe_fds[1]);
  ::close(pipe_fds[1]);
  const int status = WaitTool(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ErrorFile(),
            Block({}, 9000009, "Varkel [P_5]", "Inny błąd", {"EConvertError: 'abc' is not a valid integer value"}));
}

// A run stopped from outside leaves an ERROR.PSN that says it did not
// finish, naming the stop where it could be caught; a read-out leaves no
// exchange file, and nothing leaves a temporary file.
TEST_F(RunEndTest, AStoppedRunSaysSoAndLeavesNoPartOfAFile) {
  struct Case {
    int signal;
    const char* details;
  };
  const Case cases[] = {{SIGKILL, "program nie zakończył pracy"},
                        {SIGTERM, "program przerwany: SIGTERM"},
                        {SIGINT, "program przerwany: SIGINT"},
                        {SIGHUP, "program przerwany: SIGHUP"}};
  SeedGoods(3);
  // Every price-list record and every goods write is answered 30 s late;
  // each run is stopped while it waits.
  Start(false, {"PLURead:*:delay=30000", "PLUIns:*:delay=30000"});
  WriteFile("towary.txt", kGoods);
  for (const Case& c : cases) {
    for (const bool upload : {false, true}) {
      WriteFile("cennik.txt", "old price list\r\n");
      const int status = StopMidRun(upload ? V{"1", "towary.txt"} : V{"3", "cennik.txt"}, c.signal);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.signal << upload;
      EXPECT_EQ(ErrorFile(), Block({}, 9000009, "Varkel [P_6]", "Inny błąd", {c.details})) << c.signal << upload;
      EXPECT_EQ(Exists("cennik.txt"), upload) << c.signal;  // the old one went, no new one came
      EXPECT_EQ(DotFiles(), V{}) << c.signal << upload;
    }
  }
}

// Every file a run writes has the mode of any file the user makes: 0666
// less the umask, whether it is new or replaces an older one.
TEST_F(RunEndTest, FilesARunWritesHaveTheUsualMode) {
  SeedGoods(2);
  Start(false);
  const mode_t previous = ::umask(022);
  for (const mode_t mask : {022, 077, 002}) {
    ::umask(mask);
    for (const bool replace : {false, true}) {
      if (!replace) {
        std::filesystem::remove(Path("cennik.txt"));
        std::filesystem::remove(Path("ERROR.PSN"));
      }
      Run("3", "cennik.txt");
      Run("4", "cennik.txt");  // an unsupported command: an error file
      const auto mode = [&](const char* name) {
        struct stat st {};
        ::stat(Path(name).c_str(), &st);
        return st.st_mode & 07777;
      };
      EXPECT_EQ(mode("cennik.txt"), 0666 & ~mask) << std::oct << mask << replace;
      EXPECT_EQ(mode("ERROR.PSN"), 0666 & ~mask) << std::oct << mask << replace;
    }
  }
  ::umask(previous);
  EXPECT_EQ(DotFiles(), V{});
}

}  // namespace
}  // namespace varkel
