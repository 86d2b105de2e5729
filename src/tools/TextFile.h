// The byte-level framing shared by every text file the tool reads or writes:
// byte-order-mark detection, splitting at CR LF / CR / LF, and writing through
// a temporary file and a rename so that a crash never leaves half a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varkel {

// Decodes a whole file's bytes to 8-bit text: a UTF-8, UTF-16 LE or UTF-16 BE
// byte-order mark (tested in that order) selects a Unicode decoding to
// Windows-1250; without one the bytes are returned unchanged. Taken by value
// so that a whole file without a mark is handed back without a copy.
std::string DecodeToAnsi(std::string bytes);

// Lines ended by CR LF, a lone CR or a lone LF. A terminator at the very end
// adds no empty line; empty lines inside the text are kept.
std::vector<std::string> SplitLines(std::string_view text);

// True when `path` names an existing file that is not a directory.
bool IsRegularFile(const std::string& path);

// Reads the whole file. Throws EFOpenError when it cannot be opened, with the
// message "Cannot open file "<full path>". <system text>", and EInOutError
// when reading fails.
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

  // The next line into `line`; false after the last one.
  bool Next(std::string& line);

 private:
  void Fill();

  std::string path_;
  int fd_;
  std::string buffer_;  // read bytes; the next line starts at start_
  size_t start_ = 0;
  bool eof_ = false;
  bool whole_ = false;
  std::vector<std::string> decoded_;
  size_t next_decoded_ = 0;
};

// Writes `lines`, each followed by CR LF, to `path` through a temporary file
// in the same directory and a rename. Throws EFCreateError or EInOutError.
void WriteLinesAtomically(const std::string& path, const std::vector<std::string>& lines);

// Deletes `path` if it is an existing file; failures are ignored.
void DeleteFileIfExists(const std::string& path);

}  // namespace varkel
