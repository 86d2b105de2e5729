#include "platform/RunStop.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/posix/ReplaceFile.h"

namespace platform {
namespace {

struct Stop {
  int signal;
  const char* name;
  std::string note;  // rendered before the handler is armed
  struct sigaction previous;
  bool taken;  // false for a stop the calling program told us to ignore
};

std::array<Stop, 3> g_stops = {
    {{SIGTERM, "SIGTERM", {}, {}, false}, {SIGINT, "SIGINT", {}, {}, false}, {SIGHUP, "SIGHUP", {}, {}, false}}};
std::string g_dir, g_path, g_temp;
volatile sig_atomic_t g_armed = 0;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const Stop& stop : g_stops) sigaddset(&set, stop.signal);
  return set;
}

volatile sig_atomic_t g_holding = 0;
volatile sig_atomic_t g_pending = 0;

void Deliver(int signal) {
  if (g_armed) {
    g_armed = 0;
    for (const Stop& stop : g_stops) {
      if (stop.signal != signal) continue;
      posix::ReplaceFromBuffer(g_dir.c_str(), g_path.c_str(), g_temp.c_str(), stop.note.data(), stop.note.size());
    }
  }
  // SA_RESETHAND has put the default action back: this ends the process as
  // the stop asks (once the handler returns, when called from it).
  ::raise(signal);
}

void OnStop(int signal) {
  // Every stop is held back while this runs (sa_mask), so one note is
  // written at most. While the outcome is being put in place (on whatever
  // thread the stop lands), it waits for the end of the hold.
  if (g_holding) {
    g_pending = signal;
    return;
  }
  Deliver(signal);
}

sigset_t g_held_previous;
int g_held_depth = 0;

}  // namespace

void LeaveNoteWhenStopped(const std::string& path, const StopNote& note) {
  ForgetStopNote();
  const std::filesystem::path target(path);
  g_path = path;
  g_dir = target.parent_path().empty() ? "." : target.parent_path().string();
  g_temp = (target.parent_path() / ("." + target.filename().string() + ".stop." + std::to_string(::getpid()))).string();
  for (Stop& stop : g_stops) stop.note = note(stop.name);

  struct sigaction action {};
  action.sa_handler = OnStop;
  action.sa_mask = StopSignals();
  action.sa_flags = SA_RESETHAND;
  g_armed = 1;
  for (Stop& stop : g_stops) {
    // A signal ignored by whoever started the run (nohup: SIGHUP) stays
    // ignored: the run goes on through it, and is still reported when
    // something else stops it.
    sigaction(stop.signal, nullptr, &stop.previous);
    stop.taken = stop.previous.sa_handler != SIG_IGN;
    if (stop.taken) sigaction(stop.signal, &action, nullptr);
  }
}

void ForgetStopNote() {
  if (!g_armed) return;
  const sigset_t set = StopSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  g_armed = 0;
  for (Stop& stop : g_stops) {
    if (stop.taken) sigaction(stop.signal, &stop.previous, nullptr);
    stop.taken = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

StopsHeldBack::StopsHeldBack() {
  if (g_held_depth++ > 0) return;
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, &g_held_previous);
  g_holding = 1;
}

StopsHeldBack::~StopsHeldBack() {
  if (--g_held_depth > 0) return;
  pthread_sigmask(SIG_SETMASK, &g_held_previous, nullptr);  // a stop held here arrives now...
  g_holding = 0;
  const int pending = g_pending;
  g_pending = 0;
  if (pending) Deliver(pending);  // ...and takes effect here
}

}  // namespace platform
