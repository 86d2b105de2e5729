#include "support/UnopenableFile.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <stdexcept>

namespace varkel::testing {

// A socket exists as a file, yet opening it fails for everyone, root too.
UnopenableFile::UnopenableFile(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    throw std::runtime_error("socket path too long");
  }
  path.copy(addr.sun_path, path.size());
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  if (bound != 0) throw std::runtime_error("bind");
}

UnopenableFile::~UnopenableFile() = default;

}  // namespace varkel::testing
