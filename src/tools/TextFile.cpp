#include "tools/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/CodePage.h"
#include "tools/Exceptions.h"

namespace varkel {

using platform::Encoding;
using platform::UnicodeToAnsi;

namespace {

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const auto full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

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

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string DecodeToAnsi(std::string bytes) {
  const std::string_view view(bytes);
  if (StartsWith(view, "\xEF\xBB\xBF")) return UnicodeToAnsi(view.substr(3), Encoding::kUtf8);
  if (StartsWith(view, "\xFF\xFE")) return UnicodeToAnsi(view.substr(2), Encoding::kUtf16Le);
  if (StartsWith(view, "\xFE\xFF")) return UnicodeToAnsi(view.substr(2), Encoding::kUtf16Be);
  return bytes;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

bool IsRegularFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string ReadWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw EFOpenError("Cannot open file \"" + FullPath(path) + "\". " + std::strerror(errno));
  }
  std::string data;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EInOutError("Cannot read file \"" + FullPath(path) + "\". " + std::strerror(errno));
    }
    data.append(buffer, static_cast<size_t>(got));
  }
  return data;
}

void WriteLinesAtomically(const std::string& path, const std::vector<std::string>& lines) {
  std::string data;
  size_t total = 0;
  for (const auto& line : lines) total += line.size() + 2;
  data.reserve(total);
  for (const auto& line : lines) {
    data.append(line);
    data.append("\r\n");
  }

  const std::filesystem::path target(path);
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  if (target.filename().empty()) {
    throw EFCreateError("Cannot create file \"" + FullPath(path) + "\". " + std::strerror(EISDIR));
  }
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) {
    throw EFCreateError("Cannot create file \"" + FullPath(path) + "\". " + std::strerror(errno));
  }
  auto fail = [&](const char* what) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw EInOutError(std::string(what) + " \"" + FullPath(path) + "\". " + std::strerror(err));
  };
  // mkstemp creates the file 0600; exchange files are ordinary user files.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd.get(), 0666 & ~mask) != 0) fail("Cannot write file");
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write file");
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) fail("Cannot write file");
  if (::close(fd.release()) != 0) fail("Cannot write file");
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw EFCreateError("Cannot create file \"" + FullPath(path) + "\". " + std::strerror(err));
  }
}

void DeleteFileIfExists(const std::string& path) {
  if (IsRegularFile(path)) ::unlink(path.c_str());
}

}  // namespace varkel
