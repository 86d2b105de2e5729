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

namespace {

int OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError("Cannot open file \"" + FullPath(path) + "\". " + std::strerror(errno));
  return fd;
}

// Appends what one read gives (up to `max` bytes); 0 at the end of the file.
size_t ReadSome(int fd, const std::string& path, std::string& data, size_t max) {
  const size_t old_size = data.size();
  data.resize(old_size + max);
  for (;;) {
    const ssize_t got = ::read(fd, data.data() + old_size, max);
    if (got >= 0) {
      data.resize(old_size + static_cast<size_t>(got));
      return static_cast<size_t>(got);
    }
    if (errno != EINTR) {
      data.resize(old_size);
      throw EInOutError("Cannot read file \"" + FullPath(path) + "\". " + std::strerror(errno));
    }
  }
}

constexpr size_t kChunk = 1 << 16;

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  Fd fd(OpenForReading(path));
  std::string data;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size) + kChunk);
  while (ReadSome(fd.get(), path, data, kChunk) > 0) {
  }
  return data;
}

LineReader::LineReader(const std::string& path) : path_(path), fd_(OpenForReading(path)) {
  while (buffer_.size() < 3 && !eof_) Fill();
  const std::string_view head(buffer_);
  if (StartsWith(head, "\xEF\xBB\xBF") || StartsWith(head, "\xFF\xFE") || StartsWith(head, "\xFE\xFF")) {
    // A Unicode file is decoded whole, as before: its lines are not the
    // bytes between line ends.
    while (!eof_) Fill();
    decoded_ = SplitLines(DecodeToAnsi(std::move(buffer_)));
    buffer_.clear();
    whole_ = true;
  }
}

LineReader::~LineReader() { ::close(fd_); }

void LineReader::Fill() {
  buffer_.erase(0, start_);
  start_ = 0;
  if (ReadSome(fd_, path_, buffer_, kChunk) == 0) eof_ = true;
}

bool LineReader::Next(std::string& line) {
  if (whole_) {
    if (next_decoded_ == decoded_.size()) return false;
    line = std::move(decoded_[next_decoded_++]);
    return true;
  }
  size_t scanned = start_;
  for (;;) {
    const size_t end = buffer_.find_first_of("\r\n", scanned);
    // A CR at the end of what is read may be the first half of CR LF.
    if (end != std::string::npos && (end + 1 < buffer_.size() || buffer_[end] == '\n' || eof_)) {
      line.assign(buffer_, start_, end - start_);
      start_ = end + 1;
      if (buffer_[end] == '\r' && start_ < buffer_.size() && buffer_[start_] == '\n') ++start_;
      return true;
    }
    if (eof_) {
      if (start_ == buffer_.size()) return false;
      line.assign(buffer_, start_);
      start_ = buffer_.size();
      return true;
    }
    scanned = (end == std::string::npos ? buffer_.size() : end) - start_;
    Fill();
    scanned += start_;
  }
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
