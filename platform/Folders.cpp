/*
 * Deletes a folder tree by retrying against a steady-clock deadline, and derives the program's
 * folder from its file's path.
 */
#include "platform/Folders.h"

#include <chrono>
#include <thread>

namespace platform {

std::filesystem::path ProgramFolder() { return ProgramFile().parent_path(); }

bool RemoveFolderTree(const std::filesystem::path& folder) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // A folder already missing gives no error, so it counts as removed.
    if (!ec) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace platform
