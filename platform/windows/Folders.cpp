#include "platform/Folders.h"

#include <windows.h>

#include <random>
#include <stdexcept>

#include "platform/windows/Utf16.h"

namespace platform {

// Windows has no mkdtemp: a random name, made with CreateDirectoryW, which
// fails on a folder or file that is there already; then another name. The
// folder takes the access rights of its parent (for the user's temporary
// folder, the user's alone).
std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent, std::string_view prefix) {
  static const wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 35);
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    std::wstring name = Utf8ToUtf16(prefix);
    for (int i = 0; i < 8; ++i) name += kDigits[digit(random)];
    const std::filesystem::path path = parent / name;
    if (::CreateDirectoryW(path.wstring().c_str(), nullptr)) return path;
    error = ::GetLastError();
  }
  throw std::runtime_error("cannot create a folder under " + Utf16ToUtf8(parent.wstring()) + " (error " +
                           std::to_string(error) + ")");
}

std::filesystem::path ProgramFile() {
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
    if (n == 0) throw std::runtime_error("cannot find the program's own file");
    if (n < file.size()) {
      file.resize(n);
      return std::filesystem::path(file);
    }
    file.resize(file.size() * 2);
  }
}

// One folder for the project's services under ProgramData, whatever the
// service's name. The folder takes the access rights of ProgramData's
// children (administrators and the system write there; users only read).
// ProgramData is where the system's profile list says, which a service and
// an administrator's console agree on; the environment's %ProgramData% is
// made from it, and is the fallback. RegGetValue expands the value.
std::filesystem::path DefaultStateFolder(std::string_view) {
  wchar_t buffer[MAX_PATH];
  DWORD size = sizeof(buffer);
  std::wstring base;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                     L"ProgramData", RRF_RT_REG_SZ, nullptr, buffer, &size) == ERROR_SUCCESS) {
    base = buffer;
  } else {
    const DWORD length = ::GetEnvironmentVariableW(L"ProgramData", buffer, MAX_PATH);
    base = length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : L"C:\\ProgramData";
  }
  return std::filesystem::path(base) / L"varkel";
}

void MakeStateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    throw std::runtime_error("cannot create the folder " + Utf16ToUtf8(folder.wstring()) + ": " + ec.message());
  }
}

// A new file takes the rights of its folder: there is no mask to set.
void KeepNewFilesPrivate() {}

std::string ProgramFileName(std::string_view name) { return std::string(name) + ".exe"; }

}  // namespace platform
