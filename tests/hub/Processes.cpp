/*
 * Finds processes and their states by reading /proc, and stops one with confirmation. The searches
 * walk the numeric entries and inspect each process's directory link or stat line, and Freeze
 * polls that same line after its signal. A process can end between being listed and being read, so
 * a failed read counts as gone and is not an error.
 */
#include "Processes.h"

#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace varkel::testkit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Calls `each` with every process's number as /proc names it.
template <typename Each>
void ForEachProcess(Each each) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    // Entries that are not plain numbers, such as "self", are no processes of their own.
    if (pid.find_first_not_of("0123456789") == std::string::npos) each(pid);
  }
  ::closedir(proc);
}

// The fields of /proc/<pid>/stat after the command's name: state first.
std::string StatAfterName(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The command name may itself hold spaces and brackets, so the last ')' ends it: "7 (a) b) S 1"
  // gives "S 1".
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2);
}

}  // namespace

std::vector<std::string> ProcessesUnder(const std::string& dir) {
  std::vector<std::string> found;
  ForEachProcess([&](const std::string& pid) {
    std::error_code ec;
    const fs::path cwd = fs::read_symlink("/proc/" + pid + "/cwd", ec);
    // The link cannot be read for a process that has ended or that belongs to another user; such a
    // process is left out.
    if (!ec && cwd.string().rfind(dir, 0) == 0) found.push_back(pid + " in " + cwd.string());
  });
  return found;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> found;
  ForEachProcess([&](const std::string& pid) {
    const std::string stat = StatAfterName(pid);  // "S ppid ..."
    // The parent's number starts at the third character, after the state and a space. Zombies are
    // skipped, as they have ended and just wait to be reaped.
    if (stat.size() > 2 && stat[0] != 'Z' && std::atol(stat.c_str() + 2) == parent) found.push_back(std::stoi(pid));
  });
  return found;
}

char StateOf(pid_t pid) {
  const std::string stat = StatAfterName(std::to_string(pid));
  return stat.empty() ? 0 : stat[0];
}

bool Freeze(pid_t pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  char state = StateOf(pid);
  // kill returns before the stop has necessarily taken effect, so the state is polled until it is
  // T, or Z or 0 for a process that ended first.
  for (const auto until = Clock::now() + std::chrono::seconds(10); state != 'T' && state != 'Z' && state != 0;) {
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state = StateOf(pid);
  }
  return state == 'T';
}

}  // namespace varkel::testkit
