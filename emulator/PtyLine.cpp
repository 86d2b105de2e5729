/*
 * Opens a pseudo-terminal pair, puts the slave in raw mode and only then publishes it under a
 * symbolic link, so a program that follows the link finds the line ready. The members master_ and
 * slave_ hold the descriptors this object must close, with -1 for none; TakeMaster gives one away
 * and Release closes what is left.
 */
#include "emulator/PtyLine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace emulator {
namespace {

[[noreturn]] void SystemFailure(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PtyLine::PtyLine(const std::string& link) : link_(link) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) SystemFailure("posix_openpt");
  std::array<char, 256> name{};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name.data(), name.size()) != 0) {
    Release();
    SystemFailure("pseudo-terminal");
  }
  slave_name_ = name.data();
  slave_ = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (slave_ < 0 || ::tcgetattr(slave_, &settings) != 0) {
    Release();
    SystemFailure("open " + slave_name_);
  }
  ::cfmakeraw(&settings);
  ::tcsetattr(slave_, TCSANOW, &settings);
  // A constructor that throws gets no destructor call, so the descriptors have to be closed here.
  try {
    Link();
  } catch (...) {
    Release();
    throw;
  }
}

PtyLine::~PtyLine() {
  // Only our own link goes: another emulator may have taken the path since.
  std::array<char, 256> target{};
  // readlink adds no terminating zero, so the text is built from the returned size.
  const ssize_t size = ::readlink(link_.c_str(), target.data(), target.size() - 1);
  if (size > 0 && std::string(target.data(), static_cast<std::size_t>(size)) == slave_name_) {
    ::unlink(link_.c_str());
  }
  Release();
}

// Leaves -1 behind, so Release skips the descriptor the caller now owns.
int PtyLine::TakeMaster() { return std::exchange(master_, -1); }

void PtyLine::Link() {
  struct stat info {};
  // lstat looks at the link itself, so a dangling link still counts as replaceable.
  if (::lstat(link_.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
    throw std::runtime_error(link_ + " exists and is not a symbolic link");
  }
  // Replace an old link in one step, so a program never finds none.
  const std::string temporary = link_ + ".tmp" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(slave_name_.c_str(), temporary.c_str()) != 0) SystemFailure("symlink " + temporary);
  if (::rename(temporary.c_str(), link_.c_str()) != 0) {
    ::unlink(temporary.c_str());
    SystemFailure("rename to " + link_);
  }
}

void PtyLine::Release() {
  if (master_ >= 0) ::close(std::exchange(master_, -1));
  if (slave_ >= 0) ::close(std::exchange(slave_, -1));
}

}  // namespace emulator
