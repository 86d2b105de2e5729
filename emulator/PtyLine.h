// One pseudo-terminal serving as the register's serial line: the master
// side is served, the slave side stays open here as well, so the line never
// reads as hung up while no program has it open, and a symbolic link points
// at the slave. Raw mode keeps the line discipline from echoing or
// translating any byte. The link goes with the object, if it still points
// at this pseudo-terminal.
#pragma once

#include <string>

namespace emulator {

class PtyLine {
 public:
  // Throws std::runtime_error when no pseudo-terminal can be had, or `link`
  // exists and is not a symbolic link (an old link is replaced).
  explicit PtyLine(const std::string& link);
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // The master descriptor, whose owner closes it from now on.
  int TakeMaster();

 private:
  void Link();
  void Release();

  std::string link_;
  std::string slave_name_;
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace emulator
