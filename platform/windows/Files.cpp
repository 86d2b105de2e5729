#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace platform {
namespace {

// Closes a handle on every path out of a function.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!valid()) return true;
    const BOOL ok = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE h_;
};

// The system's text for `error`, in the system's language and ANSI code
// page, without the line end that FormatMessage appends.
std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? std::string(text, n) : "Error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

FileFailure Failed(FileFailure::Step step, DWORD error) { return {step, SystemText(error)}; }

// The folder part of `path` ("." when it names none) and the file name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) {
    folder = ".";
    name = path;
    return;
  }
  folder = path.substr(0, cut + 1);
  name = path.substr(cut + 1);
}

}  // namespace

bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string FullPath(const std::string& path) {
  const DWORD n = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::string full(n, '\0');
  const DWORD written = ::GetFullPathNameA(path.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  return full;
}

FileFailure ReadFileBytes(const std::string& path, std::string& data) {
  Handle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Failed(FileFailure::Step::kOpen, ::GetLastError());
  data.clear();
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) data.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      return Failed(FileFailure::Step::kRead, ::GetLastError());
    }
    if (got == 0) break;
    data.append(buffer, got);
  }
  return {};
}

FileFailure ReplaceFileContents(const std::string& path, std::string_view data) {
  std::string folder, name;
  SplitPath(path, folder, name);
  if (name.empty()) return Failed(FileFailure::Step::kCreate, ERROR_DIRECTORY);
  // A fresh file of a unique name in the target's folder, so that the move
  // below stays on one volume and is a rename.
  char temp[MAX_PATH + 1] = {};
  if (::GetTempFileNameA(folder.c_str(), "vk", 0, temp) == 0) {
    return Failed(FileFailure::Step::kCreate, ::GetLastError());
  }
  auto fail = [&](FileFailure::Step step) {
    const DWORD error = ::GetLastError();
    ::DeleteFileA(temp);
    return Failed(step, error);
  };
  Handle file(::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fail(FileFailure::Step::kCreate);
  size_t written = 0;
  while (written < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - written, 1u << 20));
    DWORD n = 0;
    if (!::WriteFile(file.get(), data.data() + written, chunk, &n, nullptr)) return fail(FileFailure::Step::kWrite);
    written += n;
  }
  if (!::FlushFileBuffers(file.get())) return fail(FileFailure::Step::kWrite);
  if (!file.Close()) return fail(FileFailure::Step::kWrite);
  if (!::MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(FileFailure::Step::kCreate);
  }
  return {};
}

void RemoveFileIfExists(const std::string& path) {
  if (IsExistingFile(path)) ::DeleteFileA(path.c_str());
}

}  // namespace platform
