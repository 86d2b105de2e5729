// How a run of the tool starts, against the emulated register, when things
// around it go wrong: stopped at random moments of its start (a run that
// was stopped must never read as a success), a hang-up its caller told it to
// ignore, a device log that is no regular file, and a goods file rewritten
// by the calling program while it is sent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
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

constexpr char kOldErrorFile[] = "an earlier run's error\r\n";

std::string SignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "";
  }
}

// How many goods the register's database holds whose name starts with
// `prefix`, read beside the running emulator.
int GoodsNamed(const std::string& db, const std::string& prefix) {
  sqlite3* handle = nullptr;
  int count = -1;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM goods WHERE name LIKE ?", -1, &statement, nullptr) ==
        SQLITE_OK) {
      const std::string pattern = prefix + "%";
      sqlite3_bind_text(statement, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return count;
}

class RunStartTest : public testkit::ToolRunTest {
 protected:
  void SeedGoods(int count, const std::string& name) {
    for (int plu = 1; plu <= count; ++plu) {
      testkit::RunEmulatorCommand(
          {"add-plu", "--db", Db(), "--plu", std::to_string(plu), "--name", name + " " + std::to_string(plu)});
    }
  }

  // Waits until ERROR.PSN says that a run has begun; gives up after 4000
  // looks, 5 ms apart.
  bool WaitForTheNote() {
    const std::string note = Block({}, 9000009, "Varkel [P_6]", "Inny błąd", {"program nie zakończył pracy"});
    for (int look = 0; look < 4000; ++look) {
      if (ErrorFile() == note) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

// The tool stopped at random moments of its start, hundreds of times, each
// run starting over an earlier run's ERROR.PSN. A run that was stopped
// leaves that file or its own note, never "no ERROR.PSN" (a success), unless
// it had finished its work (the price list is in place); a run that was not
// stopped in time finishes normally and leaves no ERROR.PSN.
TEST_F(RunStartTest, AStoppedRunNeverReadsAsASuccess) {
  SeedGoods(3, "Towar");
  Start(false);
  const V args = LanArgs("5000", {"3", "cennik.txt"});

  Run("3", "cennik.txt");
  ASSERT_EQ(ErrorFile(), "");
  const std::string price_list = ReadFile("cennik.txt");
  ASSERT_FALSE(price_list.empty());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The stops are spread over the run by its own outcomes, never by a
  // clock: the range of the delays grows after a stop that came before the
  // run's end and shrinks after one that came too late, so that it settles
  // where half of them come early, about twice the run, whatever the
  // machine's speed.
  double range_us = 1000;
  const int signals[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP};
  int stopped_early = 0;
  int finished = 0;
  constexpr int kTrials = 400;
  for (int trial = 0; trial < kTrials; ++trial) {
    const int signal = signals[trial % 4];
    WriteFile("ERROR.PSN", kOldErrorFile);
    WriteFile("cennik.txt", "an earlier price list\r\n");
    const pid_t pid = StartTool(args, dir_.string());
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, static_cast<long>(range_us))(random)));
    ::kill(pid, signal);
    const int status = WaitTool(pid);
    const std::string error_file = Exists("ERROR.PSN") ? ReadFile("ERROR.PSN") : "(none)";
    const std::string where = "trial " + std::to_string(trial) + ", signal " + std::to_string(signal);
    const bool early = !WIFEXITED(status) && error_file != "(none)";
    range_us = std::clamp(early ? range_us * 1.25 : range_us / 1.25, 100.0, 10e6);
    if (WIFEXITED(status)) {
      ++finished;
      EXPECT_EQ(WEXITSTATUS(status), 0) << where;
      EXPECT_EQ(error_file, "(none)") << where;
      EXPECT_EQ(ReadFile("cennik.txt"), price_list) << where;
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << where;
    EXPECT_EQ(WTERMSIG(status), signal) << where;
    if (error_file == "(none)") {
      // Stopped after its outcome was in place: the price list is whole.
      EXPECT_EQ(ReadFile("cennik.txt"), price_list) << where << ": a stopped run reads as a success";
      continue;
    }
    ++stopped_early;
    const std::string note = testkit::WithFixedStamps(error_file);
    const bool own_note = note == Block({}, 9000009, "Varkel [P_6]", "Inny błąd", {"program nie zakończył pracy"}) ||
                          (signal != SIGKILL && note == Block({}, 9000009, "Varkel [P_6]", "Inny błąd",
                                                              {"program przerwany: " + SignalName(signal)}));
    EXPECT_TRUE(error_file == kOldErrorFile || own_note) << where << ": " << error_file;
  }
  EXPECT_GT(stopped_early, 0) << "no stop came before the run's end";
  EXPECT_GT(finished, 0) << "no run came to its end before the stop";
  std::printf("%d runs: %d stopped before their end, %d finished first; delays up to %.0f us at the last\n", kTrials,
              stopped_early, finished, range_us);
}

// Whether `pid` has a file open whose path ends in `name`.
bool HasOpen(pid_t pid, const std::string& name) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.size() >= name.size() && target.compare(target.size() - name.size(), name.size(), name) == 0) {
      return true;
    }
  }
  return false;
}

// A stop while a large message file is read, with no earlier ERROR.PSN:
// the stop is already taken then, and named in the run's note.
TEST_F(RunStartTest, AStopWhileTheMessageFileIsReadIsReported) {
  Start(false);
  WriteFile("posnet_pl.lng", ReadFile("posnet_pl.lng") + std::string(64 << 20, 'x') + "\r\n");
  const pid_t pid = StartTool(LanArgs("5000", {"3", "cennik.txt"}), dir_.string());
  // Looks without a pause, not to miss the read; the run's end stops it.
  bool reading = false;
  for (long look = 0;
       look < 1'000'000 && !(reading = HasOpen(pid, "/posnet_pl.lng")) && ::waitpid(pid, nullptr, WNOHANG) == 0;
       ++look) {
  }
  ASSERT_TRUE(reading) << "the message file was never seen open";
  ::kill(pid, SIGTERM);
  const int status = WaitTool(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(ErrorFile(), Block({}, 9000009, "Varkel [P_6]", "Inny błąd", {"program przerwany: SIGTERM"}));
}

// A hang-up that the calling program told the run to ignore (nohup) does
// not end it; a stop that is not ignored is still reported.
TEST_F(RunStartTest, AnIgnoredHangUpStaysIgnored) {
  SeedGoods(2, "Towar");
  // Each run's first price-list record is answered 1.5 s late.
  Start(false, {"PLURead:*:delay=1500"});
  for (const bool terminated : {false, true}) {
    SCOPED_TRACE(terminated);
    std::filesystem::remove(Path("ERROR.PSN"));
    std::filesystem::remove(Path("cennik.txt"));
    testkit::ToolStart how;
    how.hangup_ignored = true;
    const pid_t pid = StartTool(LanArgs("60000", {"3", "cennik.txt"}), dir_.string(), how);
    ASSERT_TRUE(WaitForTheNote());
    ::kill(pid, SIGHUP);
    if (terminated) ::kill(pid, SIGTERM);
    const int status = WaitTool(pid);
    if (terminated) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
      EXPECT_EQ(ErrorFile(), Block({}, 9000009, "Varkel [P_6]", "Inny błąd", {"program przerwany: SIGTERM"}));
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(ErrorFile(), "");
      EXPECT_TRUE(Exists("cennik.txt"));
    }
  }
}

// VARKEL_DEVICE_LOG naming a FIFO that nobody reads, or a directory: the
// run neither waits nor writes there, says so on the console, and goes on.
TEST_F(RunStartTest, ADeviceLogThatIsNoRegularFileIsLeftAloneAndNamed) {
  SeedGoods(2, "Towar");
  Start(false);
  const std::string fifo = Path("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_directory(Path("log.dir"));
  for (const std::string& log : {fifo, Path("log.dir")}) {
    std::filesystem::remove(Path("cennik.txt"));
    const testkit::ProgramResult result =
        testkit::RunProgram(std::string(VARKEL_BINARY_DIR) + "/bin/varkel", LanArgs("5000", {"3", "cennik.txt"}),
                            dir_.string(), {"VARKEL_DEVICE_LOG=" + log}, 15000);
    EXPECT_EQ(result.exit_code, 0) << log;
    EXPECT_EQ(result.out, "VARKEL_DEVICE_LOG: \"" + log + "\" is not a regular file; no device log is kept\n");
    EXPECT_EQ(ErrorFile(), "") << log;
    EXPECT_TRUE(Exists("cennik.txt")) << log;
  }
  EXPECT_EQ(std::filesystem::symlink_status(fifo).type(), std::filesystem::file_type::fifo);

  // A regular file takes the log, silently.
  const testkit::ProgramResult logged =
      testkit::RunProgram(std::string(VARKEL_BINARY_DIR) + "/bin/varkel", LanArgs("5000", {"3", "cennik.txt"}),
                          dir_.string(), {"VARKEL_DEVICE_LOG=" + Path("device.log")}, 15000);
  EXPECT_EQ(logged.out, "");
  EXPECT_FALSE(ReadFile("device.log").empty());
}

// A goods file that the calling program rewrites while the upload sends it:
// the upload stops at the first line read after the change and says so;
// every goods item stored is one of the old file, in its order.
TEST_F(RunStartTest, AGoodsFileRewrittenDuringTheUploadIsReported) {
  // The fifth goods write is answered 2 s late: the file is rewritten then.
  Start(false, {"PLUIns:5:delay=2000"});
  auto goods_file = [](const char* name) {
    std::string text;
    for (int plu = 1; plu <= 3000; ++plu) {
      text += "\"" + std::to_string(plu) + "\",\"" + name + " " + std::to_string(plu) +
              "\",\"\",\"1.00\",\"\",\"\",\"1\",\"1\",\"1\",\"1\",\"0\",\"\"\r\n";
    }
    return text;
  };
  WriteFile("towary.txt", goods_file("Stary"));
  const pid_t pid = StartTool(LanArgs("10000", {"1", "towary.txt"}), dir_.string());
  for (int look = 0; look < 4000 && GoodsNamed(Db(), "Stary") < 5; ++look) std::this_thread::sleep_for(5ms);
  WriteFile("towary.txt", goods_file("Nowy nowszy"));  // the same file, truncated and written
  const int status = WaitTool(pid);
  ASSERT_TRUE(WIFEXITED(status));

  const std::string error_file = ErrorFile();
  std::smatch line;
  ASSERT_TRUE(std::regex_search(error_file, line, std::regex("Linia: ([0-9]+), "))) << error_file;
  const int stopped_at = std::stoi(line[1]);
  EXPECT_EQ(error_file,
            Block(Trace(), 9000005, "ListaPLU2Kasa [K_28]", "Błąd odczytu danych wejsciowych z pliku",
                  {"Linia: " + std::to_string(stopped_at) + ", plik zmieniony w trakcie wysyłania do kasy"}));
  EXPECT_GT(stopped_at, 5);
  EXPECT_LE(stopped_at, 3000);
  EXPECT_EQ(GoodsNamed(Db(), "Stary"), stopped_at - 1);
  EXPECT_EQ(GoodsNamed(Db(), "Nowy"), 0);
}

}  // namespace
}  // namespace varkel
