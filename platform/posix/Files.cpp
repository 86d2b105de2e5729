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

struct FileReader::Handle {
  explicit Handle(int descriptor) : fd(descriptor) {}
  ~Handle() { ::close(fd); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int fd;
};

FileReader::FileReader() = default;
FileReader::~FileReader() = default;

FileResult FileReader::Open(const std::string& path) {
  handle_.reset();
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure(FileFailure::Step::kOpen, errno);
  auto handle = std::make_unique<Handle>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failure(FileFailure::Step::kOpen, errno);
  // A directory fails at its first read, as it always has.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return FileFailure{FileFailure::Step::kOpen, "Not a regular file"};
  }
  handle_ = std::move(handle);
  return std::nullopt;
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
