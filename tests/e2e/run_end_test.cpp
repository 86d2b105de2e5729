// How a run of the tool ends when things around it go wrong, against the
// emulated register: a path that is no regular file of ours, a console that
// has gone, a run stopped from outside (a signal that can be caught, and
// SIGKILL) mid read-out and mid upload, and the mode of every file it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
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
#include "tool_process.h"
#include "tool_runs.h"

namespace varkel {
namespace {

using namespace std::chrono_literals;
using testkit::Block;
using testkit::StartTool;
using testkit::WaitTool;
using V = std::vector<std::string>;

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
  testkit::ToolStart how;
  how.out = pipe_fds[1];
  const pid_t pid = StartTool({"neo", "COM", "1", "9600", "1000", "abc", "x"}, dir_.string(), how);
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
