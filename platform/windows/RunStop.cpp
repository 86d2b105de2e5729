#include "platform/RunStop.h"

#include <windows.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/Files.h"

namespace platform {
namespace {

// The stops of a console program: Ctrl+C, Ctrl+Break and the closing of its
// console window. Windows runs the handler on a thread of its own.
struct Stop {
  DWORD event;
  const char* name;
  std::string note;  // rendered before the handler is armed
};

std::array<Stop, 3> g_stops = {{{CTRL_C_EVENT, "CTRL_C_EVENT", {}},
                                {CTRL_BREAK_EVENT, "CTRL_BREAK_EVENT", {}},
                                {CTRL_CLOSE_EVENT, "CTRL_CLOSE_EVENT", {}}}};
std::mutex g_mutex;  // guards everything below
std::condition_variable g_released;
std::string g_path;
bool g_armed = false;
bool g_handler_installed = false;
int g_held_depth = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  std::unique_lock<std::mutex> lock(g_mutex);
  // While the outcome is being put in place the stop waits for the end of
  // the hold; the outcome may then be in place and the note forgotten.
  g_released.wait(lock, [] { return g_held_depth == 0; });
  if (g_armed) {
    for (const Stop& stop : g_stops) {
      if (stop.event != event) continue;
      g_armed = false;  // one note at most
      ReplaceWithBytes(g_path, stop.note);
    }
  }
  // Not handled: the system's own handling ends the process.
  return FALSE;
}

}  // namespace

void LeaveNoteWhenStopped(const std::string& path, const StopNote& note) {
  ForgetStopNote();
  std::array<std::string, 3> notes;
  for (size_t i = 0; i < g_stops.size(); ++i) notes[i] = note(g_stops[i].name);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_path = path;
  for (size_t i = 0; i < g_stops.size(); ++i) g_stops[i].note = std::move(notes[i]);
  g_armed = true;
  if (!g_handler_installed) g_handler_installed = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

// The handler stays installed (taking it out while a stop waits in it could
// deadlock); disarmed, it hands every stop to the system's own handling.
void ForgetStopNote() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_armed = false;
}

StopsHeldBack::StopsHeldBack() {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_held_depth;
}

StopsHeldBack::~StopsHeldBack() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (--g_held_depth == 0) g_released.notify_all();
}

}  // namespace platform
