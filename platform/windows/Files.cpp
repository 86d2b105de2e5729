#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/windows/Handle.h"

namespace platform {
namespace {

// The system's text for `error`, in the system's language and ANSI code
// page, without the line end that FormatMessage appends.
std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD n =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? std::string(text, n) : "Error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

FileFailure Failure(FileFailure::Step step, DWORD error) { return {step, SystemText(error)}; }

// What an open handle names: a file or a folder on a disk, a symbolic link
// (a reparse point, when opened as one), or anything else (a console, a
// pipe, a serial port, NUL).
FileKind KindOfHandle(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return FileKind::kOther;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return FileKind::kOther;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::kSymlink;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kDirectory;
  return FileKind::kRegular;
}

// Opens `path` only to look at it (no access to its contents, so that
// nothing waits on a pipe or locks a device); `flags` may ask for the link
// itself.
FileKind Look(const std::string& path, DWORD flags) {
  if (path.empty()) return FileKind::kMissing;
  OwnedHandle h(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  if (!h.valid()) {
    const DWORD error = ::GetLastError();
    // A file held open without sharing is there all the same.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = ::GetFileAttributesA(path.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kMissing;
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory : FileKind::kRegular;
    }
    return FileKind::kMissing;
  }
  return KindOfHandle(h.get());
}

// The folder of `path` ("." when it names none) and its last part.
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

FileKind KindOf(const std::string& path) { return Look(path, FILE_FLAG_OPEN_REPARSE_POINT); }

FileKind KindOfTarget(const std::string& path) { return Look(path, 0); }

// Opened to look at it alone, sharing everything, so that it holds up no
// writer and no delete.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  if (path.empty()) return std::nullopt;
  OwnedHandle h(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool SameFile(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    if (path.empty()) return false;
    OwnedHandle h(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return h.valid() && ::GetFileInformationByHandle(h.get(), &info) != 0;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!identity(a, ia) || !identity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

namespace {

// What tells that a file has been written to: its size and the time of its
// last write.
bool SameContentStamp(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime &&
         a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime;
}

}  // namespace

struct FileReader::Handle {
  explicit Handle(HANDLE h) : file(h) {}
  OwnedHandle file;
  BY_HANDLE_FILE_INFORMATION opened{};
};

FileReader::FileReader() = default;
FileReader::~FileReader() = default;

FileResult FileReader::Open(const std::string& path) {
  handle_.reset();
  auto handle = std::make_unique<Handle>(::CreateFileA(path.c_str(), GENERIC_READ,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle->file.valid()) return Failure(FileFailure::Step::kOpen, ::GetLastError());
  if (KindOfHandle(handle->file.get()) != FileKind::kRegular ||
      !::GetFileInformationByHandle(handle->file.get(), &handle->opened)) {
    return FileFailure{FileFailure::Step::kOpen, "Not a regular file"};
  }
  handle_ = std::move(handle);
  return std::nullopt;
}

bool FileReader::Changed() const {
  if (!handle_) return false;
  BY_HANDLE_FILE_INFORMATION now{};
  // A file that cannot be asked is not vouched for.
  if (!::GetFileInformationByHandle(handle_->file.get(), &now)) return true;
  return !SameContentStamp(handle_->opened, now);
}

struct AppendFile::Handle {
  explicit Handle(HANDLE h) : file(h) {}
  OwnedHandle file;
};

AppendFile::AppendFile() = default;
AppendFile::~AppendFile() = default;

// FILE_APPEND_DATA alone: every write goes to the end of the file, also
// when another process appends to it too.
FileResult AppendFile::Open(const std::string& path) {
  handle_.reset();
  auto handle = std::make_unique<Handle>(::CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle->file.valid()) return Failure(FileFailure::Step::kOpen, ::GetLastError());
  if (KindOfHandle(handle->file.get()) != FileKind::kRegular) {
    return FileFailure{FileFailure::Step::kOpen, "Not a regular file"};
  }
  handle_ = std::move(handle);
  return std::nullopt;
}

bool AppendFile::Append(std::string_view bytes) {
  if (!handle_) return false;
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
    DWORD n = 0;
    if (!::WriteFile(handle_->file.get(), bytes.data(), chunk, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

FileResult FileReader::ReadSome(std::string& bytes, size_t max, size_t& got) {
  got = 0;
  if (!handle_) return Failure(FileFailure::Step::kRead, ERROR_INVALID_HANDLE);
  const size_t old_size = bytes.size();
  bytes.resize(old_size + max);
  DWORD n = 0;
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(max, 1u << 30));
  if (!::ReadFile(handle_->file.get(), bytes.data() + old_size, ask, &n, nullptr)) {
    const DWORD error = ::GetLastError();
    bytes.resize(old_size);
    return Failure(FileFailure::Step::kRead, error);
  }
  got = n;
  bytes.resize(old_size + got);
  return std::nullopt;
}

// Windows has no unnamed files: the new contents go to a fresh file of a
// unique name beside the target (one volume, so the move is a rename), are
// flushed to the disk, and then take the target's place in one move that
// replaces it and is written through.
FileResult ReplaceWithBytes(const std::string& path, std::string_view bytes) {
  std::string folder, name;
  SplitPath(path, folder, name);
  if (name.empty()) return Failure(FileFailure::Step::kCreate, ERROR_DIRECTORY);
  // A device, a pipe or a console there is nobody's file to replace.
  if (KindOf(path) == FileKind::kOther) return FileFailure{FileFailure::Step::kCreate, "Not a regular file"};
  char temp[MAX_PATH + 1] = {};
  if (::GetTempFileNameA(folder.c_str(), "vk", 0, temp) == 0) {
    return Failure(FileFailure::Step::kCreate, ::GetLastError());
  }
  auto fail = [&](FileFailure::Step step) {
    const DWORD error = ::GetLastError();
    ::DeleteFileA(temp);
    return Failure(step, error);
  };
  OwnedHandle file(::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fail(FileFailure::Step::kCreate);
  size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 20));
    DWORD n = 0;
    if (!::WriteFile(file.get(), bytes.data() + written, chunk, &n, nullptr)) return fail(FileFailure::Step::kWrite);
    written += n;
  }
  if (!::FlushFileBuffers(file.get())) return fail(FileFailure::Step::kWrite);
  if (!file.Close()) return fail(FileFailure::Step::kWrite);
  if (!::MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(FileFailure::Step::kCreate);
  }
  return std::nullopt;
}

FileResult RemoveEntry(const std::string& path) {
  if (::DeleteFileA(path.c_str())) return std::nullopt;
  const DWORD error = ::GetLastError();
  // A symbolic link to a folder is a folder entry of its own.
  if (KindOf(path) == FileKind::kSymlink && ::RemoveDirectoryA(path.c_str())) return std::nullopt;
  return Failure(FileFailure::Step::kRemove, error);
}

}  // namespace platform
