/*
 * Makes private and state folders and locates the running executable; a failure to do either is
 * thrown as std::runtime_error with the system's reason.
 */
#include "platform/Folders.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform {

// mkdtemp makes the folder with mode 0700 and never takes one that exists.
std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X in place, so it needs a writable string, which afterwards holds
  // the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a folder under " + parent.string() + ": " + std::strerror(errno));
  }
  return pattern;
}

std::filesystem::path ProgramFile() {
  std::error_code ec;
  const auto program = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find the program's own file: " + ec.message());
  return program;
}

std::filesystem::path DefaultStateFolder(std::string_view name) {
  return std::filesystem::path("/var/lib") / std::string(name);
}

void MakeStateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  // Missing parents get the default mode; only the last folder is made 0700. An error here is not
  // checked: mkdir then fails for want of the parent and throws.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create the folder " + folder.string() + ": " + std::strerror(errno));
  }
}

std::string ProgramFileName(std::string_view name) { return std::string(name); }

}  // namespace platform
