#include "platform/ChildProcess.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/windows/CommandLine.h"
#include "platform/windows/Handle.h"
#include "platform/windows/Utf16.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the attribute list that names the handles a child inherits.
class AttributeList {
 public:
  explicit AttributeList(HANDLE* handles, size_t count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    ok_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) != 0 &&
          ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                      nullptr, nullptr) != 0;
  }
  ~AttributeList() { ::DeleteProcThreadAttributeList(list_); }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ok_ ? list_ : nullptr; }

 private:
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

// The system's text for `error`, in UTF-8.
std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out =
      n > 0 && text != nullptr ? Utf16ToUtf8(std::wstring_view(text, n)) : "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The name of an environment entry; Windows' own entries for the drives'
// folders ("=C:=C:\...") start with "=".
std::wstring NameOf(const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); }

bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The caller's environment with `added` in place of its entries of the same
// names (which Windows compares without case), as a Unicode environment
// block: sorted by name without case, each entry ended by a null, the block
// by one more.
std::wstring EnvironmentBlockWith(const std::vector<std::string>& added) {
  std::vector<std::wstring> entries;
  for (const auto& entry : added) entries.push_back(Utf8ToUtf16(entry));
  const size_t own = entries.size();
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
      std::wstring entry(e);
      const std::wstring name = NameOf(entry);
      const bool replaced = std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(own),
                                        [&](const std::wstring& a) { return SameName(NameOf(a), name); });
      if (!replaced) entries.push_back(std::move(entry));
    }
    ::FreeEnvironmentStringsW(block);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring x = NameOf(a);
    const std::wstring y = NameOf(b);
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring env;
  for (const auto& entry : entries) {
    env += entry;
    env += L'\0';
  }
  env += L'\0';
  return env;
}

}  // namespace

struct ChildProcess::State {
  OwnedHandle process;
  bool ended = false;
  DWORD exit_code = 0;

  void Kill() {
    ::TerminateProcess(process.get(), static_cast<UINT>(kKilledExitCode));
    ::WaitForSingleObject(process.get(), INFINITE);
    ::GetExitCodeProcess(process.get(), &exit_code);
    ended = true;
  }
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
  if (state_->process.valid() && !state_->ended) state_->Kill();
}

bool ChildProcess::Start(const ChildStart& start, std::string& failure) {
  // Both handles are inheritable, and the attribute list below lets the
  // child inherit these two alone: another thread's child started meanwhile
  // must not keep this one's output file open.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input.valid()) {
    failure = "cannot open NUL: " + SystemText(::GetLastError());
    return false;
  }
  OwnedHandle output(::CreateFileW(start.output.wstring().c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output.valid()) {
    failure = "cannot create " + Utf16ToUtf8(start.output.wstring()) + ": " + SystemText(::GetLastError());
    return false;
  }
  HANDLE inherited[] = {input.get(), output.get()};
  AttributeList attributes(inherited, 2);

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof(info);
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = input.get();
  info.StartupInfo.hStdOutput = output.get();
  info.StartupInfo.hStdError = output.get();
  info.lpAttributeList = attributes.get();

  std::vector<std::wstring> argv{start.program.wstring()};
  for (const auto& argument : start.arguments) argv.push_back(Utf8ToUtf16(argument));
  std::wstring line = CommandLineOf(argv);
  std::wstring env = EnvironmentBlockWith(start.environment);
  const std::wstring program = start.program.wstring();
  const std::wstring directory = start.directory.wstring();

  // CREATE_NO_WINDOW: the child gets a console of its own without a window,
  // so that a hub running without one (a service) opens no window per run,
  // and the hub's own Ctrl+C or console close reaches no run.
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  if (info.lpAttributeList != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, env.data(), directory.c_str(),
                        &info.StartupInfo, &process)) {
    failure = SystemText(::GetLastError());
    return false;
  }
  ::CloseHandle(process.hThread);
  state_->process = OwnedHandle(process.hProcess);
  return true;
}

bool ChildProcess::WaitUntil(Clock::time_point deadline) {
  while (!state_->ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const auto wait = static_cast<DWORD>(std::clamp<long long>(left, 0, std::numeric_limits<DWORD>::max() - 1));
    if (::WaitForSingleObject(state_->process.get(), wait) == WAIT_OBJECT_0) {
      ::GetExitCodeProcess(state_->process.get(), &state_->exit_code);
      state_->ended = true;
    } else if (left <= 0) {
      return false;
    }
  }
  return true;
}

// The child is killed at once (TerminateProcess), without the grace: a child
// can be asked to stop only with a console event (GenerateConsoleCtrlEvent
// with CTRL_BREAK_EVENT to its process group), which reaches only processes
// on the caller's own console, and CREATE_NO_WINDOW gives the child a
// console of its own. The caller knows that it stopped the child.
void ChildProcess::Stop(std::chrono::milliseconds /*grace*/) {
  if (state_->ended) return;
  state_->Kill();
}

ChildEnd ChildProcess::End() const {
  ChildEnd end;
  end.exit_code = static_cast<int>(state_->exit_code);
  return end;
}

}  // namespace platform
