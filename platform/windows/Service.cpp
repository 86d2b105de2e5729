/*
 * Installs, removes and runs a program as a Windows service through the Service Control Manager
 * (SCM). Installing prepares the state folder and its access list, then registers the service;
 * removing asks it to stop, waits, and deletes it. RunService fills g_running and blocks in the
 * dispatcher while ServiceMain, on another thread, reports the state, calls the caller's function
 * and stores its result for RunService to return. A stop reaches OnControl, which reports it and
 * posts a stop request; the function then has to return by itself.
 */
#include "platform/Service.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Folders.h"
#include "platform/windows/Handle.h"
#include "platform/windows/ServiceAccount.h"
#include "platform/windows/StopRequestPost.h"
#include "platform/windows/SystemText.h"
#include "platform/windows/Utf16.h"

namespace platform {
namespace {

// One owner of a handle of the Service Control Manager's.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE h) : h_(h) {}
  ~ScHandle() {
    if (h_ != nullptr) ::CloseServiceHandle(h_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return h_; }

 private:
  SC_HANDLE h_;
};

// Takes the error code as a value, because SystemText and the string work here could change the
// thread's last error.
[[noreturn]] void Fail(const std::string& what, DWORD error) {
  std::string reason = SystemText(error);
  if (error == ERROR_ACCESS_DENIED) reason += "; run it as an administrator";
  throw std::runtime_error(what + ": " + reason);
}

SC_HANDLE OpenManager(DWORD access) {
  const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, access);
  if (manager == nullptr) Fail("cannot open the Service Control Manager", ::GetLastError());
  return manager;
}

// The account this program runs under, as a SID's text.
std::wstring OwnSid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw))
    Fail("cannot read the own account", ::GetLastError());
  OwnedHandle token(raw);
  // The first call has no buffer and is meant to fail: it only tells the size, since a SID varies
  // in length.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    Fail("cannot read the own account", ::GetLastError());
  }
  wchar_t* text = nullptr;
  // The Sid pointer leads into `buffer`, which must therefore outlive this call.
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    Fail("cannot read the own account", ::GetLastError());
  }
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

// Replaces the folder's access list with the one in `sddl`. PROTECTED cuts off inheritance, so
// entries of the parent folder no longer apply.
void SetFolderAccess(const std::filesystem::path& folder, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    Fail("cannot make the access list of " + Utf16ToUtf8(folder.wstring()), ::GetLastError());
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  // Points into `descriptor` once it is read, so the descriptor is freed only after the list has
  // been set.
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring name = folder.wstring();
  const DWORD error = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
  if (error != ERROR_SUCCESS) Fail("cannot set the access list of " + Utf16ToUtf8(name), error);
}

// The running service, shared by its main function and the SCM's handler,
// which the SCM calls on a thread of its own.
struct Running {
  // The name, the wait and the function are set before the dispatcher starts and are only read
  // afterwards, so they need no lock.
  std::wstring name;
  DWORD stop_wait_ms = 0;
  // Borrowed from RunService's caller; it stays valid because RunService does not return while the
  // service runs.
  const std::function<int()>* run = nullptr;
  // Stays 1, a failure, when ServiceMain gives up before it calls the function.
  int result = 1;
  SERVICE_STATUS_HANDLE handle = nullptr;
  std::mutex mutex;  // guards status
  SERVICE_STATUS status{};
};
Running g_running;

void Report(DWORD state, DWORD wait_hint, int result) {
  std::lock_guard<std::mutex> lock(g_running.mutex);
  SERVICE_STATUS& status = g_running.status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // Stops are accepted only while running, so once STOP_PENDING is reported the SCM sends no
  // second one.
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  // The SCM looks at the specific code only under this error: a result of 3 gives
  // ERROR_SERVICE_SPECIFIC_ERROR with 3, a result of 0 gives NO_ERROR.
  status.dwWin32ExitCode = result == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = static_cast<DWORD>(result);
  status.dwWaitHint = wait_hint;
  // A pending state must show progress by a growing check point: the first STOP_PENDING after
  // RUNNING carries 1, and STOPPED sets it back to 0.
  status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : status.dwCheckPoint + 1;
  ::SetServiceStatus(g_running.handle, &status);
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // Running commands get their grace: the SCM is told to wait for it.
      Report(SERVICE_STOP_PENDING, g_running.stop_wait_ms, 0);
      // Posted after the report: the other way round, the function could end and STOPPED be
      // reported first, with STOP_PENDING then written over it.
      PostStopRequest(control == SERVICE_CONTROL_STOP ? "SERVICE_CONTROL_STOP" : "SERVICE_CONTROL_SHUTDOWN");
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  g_running.handle = ::RegisterServiceCtrlHandlerExW(g_running.name.c_str(), OnControl, nullptr);
  if (g_running.handle == nullptr) return;
  Report(SERVICE_RUNNING, 0, 0);
  try {
    // No exception may leave a function that the system called; it becomes result 1, and STOPPED
    // is still reported.
    g_running.result = (*g_running.run)();
  } catch (...) {
    g_running.result = 1;
  }
  Report(SERVICE_STOPPED, 0, g_running.result);
}

}  // namespace

void CheckServices() {}

void InstallService(const ServiceDefinition& definition) {
  const std::wstring name = Utf8ToUtf16(definition.name);
  MakeStateFolder(definition.state_folder);
  // The service's SID follows from its name alone, so the folder can admit the service before it
  // exists. If this step fails, nothing has been registered.
  SetFolderAccess(definition.state_folder, StateFolderSddl(ServiceSid(name), OwnSid()));

  const ScHandle manager(OpenManager(SC_MANAGER_CREATE_SERVICE));
  const std::wstring command = ServiceCommandLine(ProgramFile(), definition.arguments);
  const std::wstring display = Utf8ToUtf16(definition.display_name);
  // A virtual account, which Windows manages itself; that is why no password is passed below.
  const std::wstring account = L"NT SERVICE\\" + name;
  const ScHandle service(::CreateServiceW(manager.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                          SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                          command.c_str(), nullptr, nullptr, nullptr, account.c_str(), nullptr));
  if (service.get() == nullptr) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_EXISTS) {
      throw std::runtime_error("the service " + definition.name + " is installed already (service uninstall first)");
    }
    Fail("cannot install the service " + definition.name, error);
  }
  std::wstring description = Utf8ToUtf16(definition.description);
  SERVICE_DESCRIPTIONW text{description.data()};
  ::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &text);
  // A service that ends by itself (a fault) is started again after a minute.
  SC_ACTION restart[] = {{SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}, {SC_ACTION_NONE, 0}};
  SERVICE_FAILURE_ACTIONSW actions{};
  // In seconds, while the delays above are in milliseconds. After a day without a failure the
  // count starts again; until then the third failure and later ones take the last entry, which
  // does nothing.
  actions.dwResetPeriod = 24 * 60 * 60;
  actions.cActions = 3;
  actions.lpsaActions = restart;
  ::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &actions);
}

void UninstallService(const std::string& name, std::chrono::milliseconds wait) {
  const ScHandle manager(OpenManager(SC_MANAGER_CONNECT));
  const ScHandle service(
      ::OpenServiceW(manager.get(), Utf8ToUtf16(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (service.get() == nullptr) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) throw std::runtime_error("the service " + name + " is not installed");
    Fail("cannot open the service " + name, error);
  }
  SERVICE_STATUS status{};
  // A service that is not running counts as stopped, and removal goes on.
  if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status) && ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
    Fail("cannot stop the service " + name, ::GetLastError());
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  // The state is asked before the clock, so a service already stopped passes even with a wait of
  // zero. A failed query also ends the loop.
  while (::QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
    if (std::chrono::steady_clock::now() >= until) {
      throw std::runtime_error("the service " + name + " did not stop in time; it stays installed");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Only marks the service for deletion; it disappears when the last open handle to it is closed,
  // `service` here included.
  if (!::DeleteService(service.get())) Fail("cannot remove the service " + name, ::GetLastError());
}

int RunService(const std::string& name, std::chrono::milliseconds stop_wait, const std::function<int()>& run) {
  g_running.name = Utf8ToUtf16(name);
  g_running.stop_wait_ms = static_cast<DWORD>(stop_wait.count());
  g_running.run = &run;
  // The table ends with an empty entry, by which the dispatcher finds its end.
  SERVICE_TABLE_ENTRYW table[] = {{g_running.name.data(), ServiceMain}, {nullptr, nullptr}};
  // Blocks until the service has stopped, so the result read below is the final one.
  if (!::StartServiceCtrlDispatcherW(table)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      throw std::runtime_error("service run: only the Service Control Manager starts this (sc start " + name + ")");
    }
    Fail("cannot start the service " + name, error);
  }
  return g_running.result;
}

}  // namespace platform
