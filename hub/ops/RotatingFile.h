// A log file of bounded size that keeps its history: once a line would take
// the file past `max_bytes`, it becomes NAME.1 (NAME.1 becomes NAME.2, and
// so on; the oldest beyond `kept` goes) and a new file begins. A line is
// written whole, in one write, and never split between two files; one
// longer than the bound gets a file of its own. Only regular files are
// renamed or removed: anything else under one of the names (a folder, a
// link), or a rename the system refuses (a file held open elsewhere), keeps
// the history as it is, and the lines go on into the current file, so that
// nothing is lost. Not for use by two threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace varkel::hub {

class RotatingFile {
 public:
  // Appends to the file there. Throws std::runtime_error when it is not a
  // regular file or cannot be opened.
  RotatingFile(std::filesystem::path path, std::uintmax_t max_bytes, unsigned kept);

  // False when the system did not take the line.
  bool Write(std::string_view line);

 private:
  std::filesystem::path Old(unsigned n) const;
  bool Rotate();
  void Open(std::ios::openmode mode);

  std::filesystem::path path_;
  std::uintmax_t max_bytes_;
  unsigned kept_;
  std::ofstream out_;
  std::uintmax_t size_ = 0;
};

}  // namespace varkel::hub
