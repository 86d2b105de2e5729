// Files as the tool needs them, whatever the system: what kind of thing a
// path names, whether two paths name one file, reading a regular file (whole
// or piece by piece) without ever waiting on anything else and noticing when
// it is written to meanwhile, appending to a log file, putting a whole file
// in place at once, and removing one.
//
// ReplaceWithBytes promises that a reader, or a run stopped at any moment
// (even by a signal no program can catch), sees either what was there before
// or the whole new file, never a part of it, and that no temporary file stays
// behind where the system offers unnamed ones. A symbolic link at the path is
// replaced, never followed. The new file's mode is 0666 less the umask.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class FileKind { kMissing, kRegular, kSymlink, kDirectory, kOther };

// What `path` names; a symbolic link counts as kSymlink whatever it points
// to. An empty path is kMissing.
FileKind KindOf(const std::string& path);

// What `path` leads to with symbolic links followed; a dangling link is
// kMissing.
FileKind KindOfTarget(const std::string& path);

// Which file a path names, as the system tells files apart (the device and
// inode on POSIX, the volume and file id on Windows): a file deleted, or
// replaced by another of the same name, no longer has the identity it had.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` names (a symbolic link itself, not followed);
// nothing when nothing is there or the system will not tell.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// True when `a` and `b` both exist and name one file (one directory entry's
// file, however each path spells it; symbolic links are not followed).
bool SameFile(const std::string& a, const std::string& b);

// Why a file operation failed: the step that failed and the system's text.
struct FileFailure {
  enum class Step { kOpen, kRead, kCreate, kWrite, kRemove };
  Step step;
  std::string reason;
};
using FileResult = std::optional<FileFailure>;  // nullopt when it went well

// Reads the whole file at `path` into `bytes`. A path that is not a regular
// file (a directory, a FIFO, a device) fails at kOpen without waiting for a
// writer.
FileResult ReadWholeFile(const std::string& path, std::string& bytes);

// A regular file read from its start, piece by piece, so that what is held
// need not grow with the file. Open refuses what ReadWholeFile refuses, the
// same way; the file is closed when the reader goes.
class FileReader {
 public:
  FileReader();
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  FileResult Open(const std::string& path);

  // Appends at most `max` bytes of the open file to `bytes` and sets `got`
  // to their number: 0 at the end of the file. Fails at kRead.
  FileResult ReadSome(std::string& bytes, size_t max, size_t& got);

  // True when the open file's size or time of last change is no longer what
  // it was at Open: it has been written to meanwhile, and what was read may
  // mix its old and new contents. Asked after a read, it covers that read.
  bool Changed() const;

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// A regular file that lines are appended to (a log), created when missing.
// Open never waits on a FIFO or a device, and refuses what is not a regular
// file at kOpen; the file is closed when the object goes.
class AppendFile {
 public:
  AppendFile();
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  FileResult Open(const std::string& path);

  // Appends `bytes` at the file's end; false when nothing is open or the
  // write failed.
  bool Append(std::string_view bytes);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// Puts `bytes` at `path` as described atop. A device, a FIFO or a socket at
// `path` is left alone: that fails at kCreate.
FileResult ReplaceWithBytes(const std::string& path, std::string_view bytes);

// Removes the directory entry `path` (a symbolic link itself, not its target).
FileResult RemoveEntry(const std::string& path);

}  // namespace platform
