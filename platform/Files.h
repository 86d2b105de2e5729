// Files as the tool needs them, whatever the system: what kind of thing a
// path names, reading a regular file (whole or piece by piece) without ever
// waiting on anything else, putting a whole file in place at once, and removing one.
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

// Why a file operation failed: the step that failed and the system's text.
struct FileFailure {
  enum class Step { kOpen, kRead, kCreate, kWrite, kRemove };
  Step step;
  std::string reason;
};
using FileResult = std::optional<FileFailure>;  // nullopt when it went well

// Reads the whole file at `path` into `bytes`. A path that is not a regular
// file (a FIFO, a device) fails at kOpen without waiting for a writer.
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
