// The byte-level framing shared by every text file the tool reads or writes:
// byte-order-mark detection, reading a file's lines (where they end is
// format/LineEnds.h's, which comes with this header), and writing a whole
// file at once (platform/Files.h), so that a crash never leaves half a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "format/LineEnds.h"
#include "platform/Files.h"

namespace varkel {

// Decodes a whole file's bytes to 8-bit text: a UTF-8, UTF-16 LE or UTF-16 BE
// byte-order mark (tested in that order) selects a Unicode decoding to
// Windows-1250; without one the bytes are returned unchanged. Taken by value
// so that a whole file without a mark is handed back without a copy.
std::string DecodeToAnsi(std::string bytes);

// True when `path` leads to a regular file (symbolic links followed). A FIFO,
// a device or a socket is no file to read an exchange from.
bool IsRegularFile(const std::string& path);

// Reads the whole file. Throws EFOpenError when it cannot be opened (a FIFO
// or a device is refused, never waited on), with the message
// "Cannot open file "<full path>". <system text>", and EInOutError when
// reading fails.
std::string ReadWholeFile(const std::string& path);

// The lines of a file as SplitLines(DecodeToAnsi(ReadWholeFile(path)))
// gives them, read as they are taken, so that memory does not grow with the
// file: an upload holds one line at a time. A file that starts with a
// byte-order mark is decoded whole first. The constructor throws as
// ReadWholeFile does; a failed read throws EInOutError from Next.
class LineReader {
 public:
  explicit LineReader(const std::string& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line into `line`; false after the last one, and also as soon
  // as the file is found to have been written to since it was opened.
  bool Next(std::string& line);

  // True when the reading stopped because the file was written to while it
  // was read (its size or time of last change moved). Every line given
  // before was read before that change; the rest of the file is not given.
  bool Changed() const { return changed_; }

 private:
  void Fill();

  std::string path_;
  platform::FileReader reader_;
  std::string buffer_;  // read bytes; the next line starts at start_
  size_t start_ = 0;
  bool eof_ = false;
  bool changed_ = false;
  bool whole_ = false;
  std::vector<std::string> decoded_;
  size_t next_decoded_ = 0;
};

// Writes `lines`, each followed by CR LF, to `path` as a whole: an unnamed
// file linked into place when complete (a named temporary file and a rename
// where the file system has no unnamed ones). Mode 0666 less the umask.
// Throws EFCreateError or EInOutError.
void WriteLinesAtomically(const std::string& path, const std::vector<std::string>& lines);
void WriteBytesAtomically(const std::string& path, std::string_view bytes);

// Why `path` is no file of ours to delete or replace: "Not a regular file"
// for a directory, a FIFO, a device or a socket; empty for a regular file, a
// symbolic link (the link itself is ours, not what it points to) or nothing.
std::string NotOurs(const std::string& path);

// Deletes `path` when it is a regular file or a symbolic link (the link, not
// what it points to); anything else there is left alone. Gives why something
// stays at `path` (the system's text), or nothing when no file is left.
std::string DeleteOwnFile(const std::string& path);

// `path` made absolute and normal, as messages name files.
std::string FullPath(const std::string& path);

}  // namespace varkel
