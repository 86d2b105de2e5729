#include "platform/ChildProcess.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/windows/CommandLine.h"
#include "platform/windows/Handle.h"
#include "platform/windows/SystemText.h"
#include "platform/windows/Utf16.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The pipe's buffer: a child writing faster than the output is looked into
// waits less.
constexpr DWORD kPipeBytes = 64 * 1024;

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
  OwnedHandle job;     // kills the child when its last handle closes, the hub's death included
  OwnedHandle output;  // the pipe's reading end
  bool ended = false;
  DWORD exit_code = 0;
  DWORD id = 0;
  size_t limit = 0;
  ChildOutput out;

  void Kill() {
    ::TerminateProcess(process.get(), static_cast<UINT>(kKilledExitCode));
    if (job.valid()) ::TerminateJobObject(job.get(), static_cast<UINT>(kKilledExitCode));
    ::WaitForSingleObject(process.get(), INFINITE);
    ::GetExitCodeProcess(process.get(), &exit_code);
    ended = true;
  }

  // Reads what the pipe holds now, keeping the first `limit` bytes; true
  // when there was something. An anonymous pipe cannot be waited on: it is
  // looked into instead.
  bool ReadAvailable() {
    char buffer[65536];
    bool got = false;
    while (output.valid()) {
      DWORD available = 0;
      if (!::PeekNamedPipe(output.get(), nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE) {
          out.complete = true;
        } else {
          out.problem = "cannot read the child's output: " + SystemText(error);
        }
        output.Close();
        return got;
      }
      if (available == 0) return got;
      DWORD n = 0;
      if (!::ReadFile(output.get(), buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr)) {
        out.problem = "cannot read the child's output: " + SystemText(::GetLastError());
        output.Close();
        return got;
      }
      got = true;
      const size_t take = std::min<size_t>(n, limit - std::min(limit, out.bytes.size()));
      out.bytes.append(buffer, take);
      out.dropped += n - take;
    }
    return got;
  }
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
  if (state_->process.valid() && !state_->ended) state_->Kill();
}

bool ChildProcess::Start(const ChildStart& start, std::string& failure) {
  // The child's ends are inheritable, and the attribute list below lets the
  // child inherit these alone: no other handle of the caller (a socket, a
  // file, another run's pipe) reaches it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input.valid()) {
    failure = "cannot open NUL: " + SystemText(::GetLastError());
    return false;
  }
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, kPipeBytes)) {
    failure = "cannot make a pipe for the child's output: " + SystemText(::GetLastError());
    return false;
  }
  OwnedHandle output_read(read_end);
  OwnedHandle output_write(write_end);
  ::SetHandleInformation(output_read.get(), HANDLE_FLAG_INHERIT, 0);
  HANDLE inherited[] = {input.get(), output_write.get()};
  AttributeList attributes(inherited, 2);
  if (attributes.get() == nullptr) {
    failure = "cannot limit the handles the child inherits: " + SystemText(::GetLastError());
    return false;
  }

  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job.valid() ||
      !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    failure = "cannot make a job object for the child: " + SystemText(::GetLastError());
    return false;
  }

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof(info);
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = input.get();
  info.StartupInfo.hStdOutput = output_write.get();
  info.StartupInfo.hStdError = output_write.get();
  info.lpAttributeList = attributes.get();

  std::vector<std::wstring> argv{start.program.wstring()};
  for (const auto& argument : start.arguments) argv.push_back(Utf8ToUtf16(argument));
  std::wstring line = CommandLineOf(argv);
  std::wstring env = EnvironmentBlockWith(start.environment);
  const std::wstring program = start.program.wstring();
  const std::wstring directory = start.directory.wstring();

  // CREATE_NO_WINDOW: the child gets a console of its own without a window,
  // so that a hub running without one (a service) opens no window per run,
  // and the hub's own Ctrl+C or console close reaches no run. Suspended
  // until it is in the job, so that it runs not a moment outside it.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, env.data(), directory.c_str(),
                        &info.StartupInfo, &process)) {
    failure = SystemText(::GetLastError());
    return false;
  }
  OwnedHandle thread(process.hThread);
  state_->process = OwnedHandle(process.hProcess);
  state_->id = process.dwProcessId;
  if (!::AssignProcessToJobObject(job.get(), process.hProcess)) {
    failure = "cannot put the child in a job object: " + SystemText(::GetLastError());
    state_->Kill();
    return false;
  }
  ::ResumeThread(thread.get());
  state_->job = std::move(job);
  state_->output = std::move(output_read);
  state_->limit = start.output_limit;
  return true;
}

long ChildProcess::Id() const { return static_cast<long>(state_->id); }

bool ChildProcess::WaitUntil(Clock::time_point deadline) {
  while (!state_->ended) {
    const bool busy = state_->ReadAvailable();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Short waits, shorter while the child writes: the output is looked
    // into between them.
    const auto wait = static_cast<DWORD>(std::clamp<long long>(left, 0, busy ? 1 : 20));
    if (::WaitForSingleObject(state_->process.get(), wait) == WAIT_OBJECT_0) {
      ::GetExitCodeProcess(state_->process.get(), &state_->exit_code);
      state_->ended = true;
      // What it left running in its job goes with it.
      ::TerminateJobObject(state_->job.get(), static_cast<UINT>(kKilledExitCode));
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

ChildOutput ChildProcess::TakeOutput() {
  const auto until = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    state_->ReadAvailable();
    if (!state_->output.valid() || Clock::now() >= until) break;
    ::Sleep(10);
  }
  if (state_->output.valid()) {
    state_->out.problem = "the child's output stayed open after its end";
    state_->output.Close();
  }
  return std::move(state_->out);
}

}  // namespace platform
