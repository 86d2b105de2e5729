#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform {
namespace {

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

FileFailure Failed(FileFailure::Step step, int err) { return {step, std::strerror(err)}; }

}  // namespace

bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const auto full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

FileFailure ReadFileBytes(const std::string& path, std::string& data) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Failed(FileFailure::Step::kOpen, errno);
  data.clear();
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(FileFailure::Step::kRead, errno);
    }
    data.append(buffer, static_cast<size_t>(got));
  }
  return {};
}

FileFailure ReplaceFileContents(const std::string& path, std::string_view data) {
  const std::filesystem::path target(path);
  if (target.filename().empty()) return Failed(FileFailure::Step::kCreate, EISDIR);
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return Failed(FileFailure::Step::kCreate, errno);
  auto fail = [&](FileFailure::Step step) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Failed(step, err);
  };
  // mkstemp creates the file 0600; the tool's files are ordinary user files.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd.get(), 0666 & ~mask) != 0) return fail(FileFailure::Step::kWrite);
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(FileFailure::Step::kWrite);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(FileFailure::Step::kWrite);
  if (::close(fd.release()) != 0) return fail(FileFailure::Step::kWrite);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(FileFailure::Step::kCreate);
  return {};
}

void RemoveFileIfExists(const std::string& path) {
  if (IsExistingFile(path)) ::unlink(path.c_str());
}

}  // namespace platform
