#include "support/SpecialFile.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace varkel::testkit {

bool MakeSpecialFile(SpecialFileKind kind, const std::string& path) {
  if (kind == SpecialFileKind::kFifo) return ::mkfifo(path.c_str(), 0644) == 0;
  // A bound socket stays in the directory after its descriptor is closed.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  path.copy(addr.sun_path, path.size());
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  return bound == 0;
}

}  // namespace varkel::testkit
