#include "platform/posix/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::posix {
namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

// "/proc/self/fd/<fd>" without snprintf, which a signal handler may not call.
void ProcFdPath(int fd, char (&out)[32]) {
  static constexpr char kPrefix[] = "/proc/self/fd/";
  size_t n = 0;
  for (; kPrefix[n] != '\0'; ++n) out[n] = kPrefix[n];
  char digits[12];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0);
  while (d > 0) out[n++] = digits[--d];
  out[n] = '\0';
}

// Gives the unnamed file `fd` the name `name`; errno when it cannot.
int LinkUnnamed(int fd, const char* name) {
  // AT_EMPTY_PATH needs a privilege that /proc/self/fd does not.
  if (::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  char proc[32];
  ProcFdPath(fd, proc);
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

ReplaceOutcome Fail(ReplaceStep step, int fd, const char* unlink_me) {
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (unlink_me != nullptr) ::unlink(unlink_me);
  return {step, error};
}

ReplaceOutcome RenameInto(const char* temp, const char* path) {
  if (::rename(temp, path) == 0) return {ReplaceStep::kDone, 0};
  return Fail(ReplaceStep::kCreate, -1, temp);
}

ReplaceOutcome ThroughNamedTemp(const char* path, const char* temp, const char* data, size_t size) {
  const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(ReplaceStep::kCreate, -1, nullptr);
  if (!WriteAll(fd, data, size)) return Fail(ReplaceStep::kWrite, fd, temp);
  if (::close(fd) != 0) return Fail(ReplaceStep::kWrite, -1, temp);
  return RenameInto(temp, path);
}

}  // namespace

ReplaceOutcome ReplaceFromBuffer(const char* dir, const char* path, const char* temp, const char* data, size_t size) {
  // Created with 0666 like any file the user makes, so the umask decides.
  const int fd = ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return ThroughNamedTemp(path, temp, data, size);
  if (!WriteAll(fd, data, size)) return Fail(ReplaceStep::kWrite, fd, nullptr);
  int error = LinkUnnamed(fd, path);
  if (error == EEXIST) {
    error = LinkUnnamed(fd, temp);
    if (error == 0) {
      ::close(fd);
      return RenameInto(temp, path);
    }
  }
  ::close(fd);
  if (error == 0) return {ReplaceStep::kDone, 0};
  // Linking an unnamed file can be refused (no /proc, no privilege): the
  // named way still works.
  return ThroughNamedTemp(path, temp, data, size);
}

}  // namespace platform::posix
