#include "platform/StopRequest.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "platform/windows/StopRequestPost.h"

namespace platform {
namespace {

std::mutex g_mutex;  // guards g_request
std::condition_variable g_came;
std::string g_request;  // the first request's name; empty before it

const char* NameOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT: return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT: return "CTRL_CLOSE_EVENT";
    case CTRL_SHUTDOWN_EVENT: return "CTRL_SHUTDOWN_EVENT";
    default: return nullptr;
  }
}

// Windows runs the handler on a thread of its own.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const char* name = NameOf(event);
  if (name == nullptr) return FALSE;
  PostStopRequest(name);
  // After a close or a shutdown the system ends the process as soon as the
  // handler returns: it returns never, and the process ends when the
  // program is through with its shutdown or the system's time runs out.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void PostStopRequest(const char* name) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_request.empty()) g_request = name;
  }
  g_came.notify_all();
}

void HoldStopRequests() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

std::string WaitForStopRequest() {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_came.wait(lock, [] { return !g_request.empty(); });
  return g_request;
}

}  // namespace platform
