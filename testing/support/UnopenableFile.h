// A file that exists in the directory yet cannot be opened for reading by
// anyone, root included, while the object lives: a bound Unix socket on
// Linux, a file held open without sharing on Windows. Throws
// std::runtime_error when the system will not make one.
#pragma once

#include <string>

namespace varkel::testing {

class UnopenableFile {
 public:
  explicit UnopenableFile(const std::string& path);
  ~UnopenableFile();
  UnopenableFile(const UnopenableFile&) = delete;
  UnopenableFile& operator=(const UnopenableFile&) = delete;

 private:
  void* handle_ = nullptr;  // Windows: the handle that keeps the file locked
};

}  // namespace varkel::testing
