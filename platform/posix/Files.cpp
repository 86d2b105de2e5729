#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/posix/ReplaceFile.h"

namespace platform {
namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

FileFailure Failure(FileFailure::Step step, int error) { return {step, std::strerror(error)}; }

// A name next to `path` that no other writer picks: the process id and a
// counter keep runs and calls apart.
std::string TempNameFor(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return (target.parent_path() /
          ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." + std::to_string(counter++)))
      .string();
}

}  // namespace

FileKind KindOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return FileKind::kMissing;
  return KindOfMode(st.st_mode);
}

FileKind KindOfTarget(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileKind::kMissing;
  return KindOfMode(st.st_mode);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (a.empty() || b.empty() || ::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// An open descriptor, closed when it goes.
struct Descriptor {
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  ~Descriptor() { ::close(fd); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// What tells that a file has been written to: its size and the time of its
// last change, to the nanosecond where the file system keeps it.
bool SameContentStamp(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

struct FileReader::Handle : Descriptor {
  using Descriptor::Descriptor;
  struct stat opened {};
};

FileReader::FileReader() = default;
FileReader::~FileReader() = default;

FileResult FileReader::Open(const std::string& path) {
  handle_.reset();
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure(FileFailure::Step::kOpen, errno);
  auto handle = std::make_unique<Handle>(fd);
  struct stat& st = handle->opened;
  if (::fstat(fd, &st) != 0) return Failure(FileFailure::Step::kOpen, errno);
  // A directory cannot be opened as a file, as on Windows.
  if (S_ISDIR(st.st_mode)) return Failure(FileFailure::Step::kOpen, EISDIR);
  if (!S_ISREG(st.st_mode)) return FileFailure{FileFailure::Step::kOpen, "Not a regular file"};
  handle_ = std::move(handle);
  return std::nullopt;
}

bool FileReader::Changed() const {
  if (!handle_) return false;
  struct stat now {};
  // A file that cannot be asked is not vouched for.
  if (::fstat(handle_->fd, &now) != 0) return true;
  return !SameContentStamp(handle_->opened, now);
}

struct AppendFile::Handle : Descriptor {
  using Descriptor::Descriptor;
};

AppendFile::AppendFile() = default;
AppendFile::~AppendFile() = default;

FileResult AppendFile::Open(const std::string& path) {
  handle_.reset();
  // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return Failure(FileFailure::Step::kOpen, errno);
  auto handle = std::make_unique<Handle>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failure(FileFailure::Step::kOpen, errno);
  if (!S_ISREG(st.st_mode)) return FileFailure{FileFailure::Step::kOpen, "Not a regular file"};
  handle_ = std::move(handle);
  return std::nullopt;
}

bool AppendFile::Append(std::string_view bytes) {
  if (!handle_) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(handle_->fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

FileResult FileReader::ReadSome(std::string& bytes, size_t max, size_t& got) {
  got = 0;
  if (!handle_) return Failure(FileFailure::Step::kRead, EBADF);
  const size_t old_size = bytes.size();
  bytes.resize(old_size + max);
  for (;;) {
    const ssize_t n = ::read(handle_->fd, bytes.data() + old_size, max);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      bytes.resize(old_size + got);
      return std::nullopt;
    }
    if (errno != EINTR) {
      const int error = errno;
      bytes.resize(old_size);
      return Failure(FileFailure::Step::kRead, error);
    }
  }
}

FileResult ReplaceWithBytes(const std::string& path, std::string_view bytes) {
  const std::filesystem::path target(path);
  if (target.filename().empty()) return Failure(FileFailure::Step::kCreate, EISDIR);
  // A device, a FIFO or a socket there is nobody's file to replace.
  if (KindOf(path) == FileKind::kOther) return FileFailure{FileFailure::Step::kCreate, "Not a regular file"};
  const std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();
  const std::string temp = TempNameFor(target);
  const posix::ReplaceOutcome outcome =
      posix::ReplaceFromBuffer(dir.c_str(), path.c_str(), temp.c_str(), bytes.data(), bytes.size());
  switch (outcome.step) {
    case posix::ReplaceStep::kDone: return std::nullopt;
    case posix::ReplaceStep::kWrite: return Failure(FileFailure::Step::kWrite, outcome.error);
    case posix::ReplaceStep::kCreate:
    case posix::ReplaceStep::kLink: break;
  }
  return Failure(FileFailure::Step::kCreate, outcome.error);
}

FileResult RemoveEntry(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return std::nullopt;
  return Failure(FileFailure::Step::kRemove, errno);
}

}  // namespace platform
