/*
 * The POSIX entry point of the test child: it answers `descriptors` itself from /proc and hands
 * other command lines to the shared Run without the program's name.
 */
#include <dirent.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "platform/testchild/TestChild.h"

namespace {

// The descriptors open in this process, but the one the listing itself
// uses.
int ReportDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 3;
  // Ordered by number, so the list does not depend on the order of the directory entries: 2 comes
  // before 10.
  std::set<int> open;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The dot entries are skipped before std::stoi, which would throw on them.
    if (name != "." && name != ".." && std::stoi(name) != ::dirfd(dir)) open.insert(std::stoi(name));
  }
  ::closedir(dir);
  std::string list;
  for (const int fd : open) list += (list.empty() ? "" : ",") + std::to_string(fd);
  std::cout << "fds=" << list << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With further arguments after it, `descriptors` goes to Run, which prints the usage.
  if (argc == 2 && std::string(argv[1]) == "descriptors") return ReportDescriptors();
  return platform::testchild::Run({argv + 1, argv + argc}, std::filesystem::current_path().string());
}
