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
  return (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                                  std::to_string(counter++)))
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

FileResult ReadWholeFile(const std::string& path, std::string& bytes) {
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure(FileFailure::Step::kOpen, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return Failure(FileFailure::Step::kOpen, error);
  }
  // A directory fails at its first read, as it always has.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return FileFailure{FileFailure::Step::kOpen, "Not a regular file"};
  }
  bytes.clear();
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Failure(FileFailure::Step::kRead, error);
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return std::nullopt;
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
