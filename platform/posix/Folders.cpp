#include "platform/Folders.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

namespace {

// Why users other than this process's may write in the folder `st` tells
// of, or nothing when none may. Root may write anywhere, and owns the
// folders it hands a service.
std::string WhoElseMayWrite(const struct stat& st) {
  const auto mode = [&] {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(text);
  };
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  }
  if (st.st_mode & S_IWOTH) return "every user may write in it (mode " + mode() + ")";
  if (st.st_mode & S_IWGRP) return "its group may write in it (mode " + mode() + ")";
  return "";
}

}  // namespace

void MakeStateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot create the folder " + folder.string() + ": " + std::strerror(errno));
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    throw std::runtime_error("cannot look at the folder " + folder.string() + ": " + std::strerror(errno));
  }
  if (const std::string why = WhoElseMayWrite(st); !why.empty()) {
    throw std::runtime_error("the folder " + folder.string() + " is open to other users: " + why +
                             ", who could remove or replace what is kept there; make it this user's alone"
                             " (chmod go-w, or chown) or name another");
  }
}

void KeepNewFilesPrivate() { ::umask(077); }

std::string ProgramFileName(std::string_view name) { return std::string(name); }

}  // namespace platform
