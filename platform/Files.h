// Files as the operating system keeps them, for the text files of the tool:
// whole-file reads, the replacement of a file by new contents that never
// leaves half a file behind, and the checks that keep the tool from deleting
// or replacing what is not a file. Failures come back with the system's own
// text for them; nothing here throws.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// What went wrong, if anything, and the system's text for it.
struct FileFailure {
  enum class Step { kNone, kOpen, kRead, kCreate, kWrite };
  Step step = Step::kNone;
  std::string reason;
  explicit operator bool() const { return step != Step::kNone; }
};

// True when `path` names an existing file that is not a directory.
bool IsExistingFile(const std::string& path);

// The absolute form of `path`, or `path` itself when the system cannot tell.
std::string FullPath(const std::string& path);

// Reads the whole file into `data` (kOpen or kRead on failure).
FileFailure ReadFileBytes(const std::string& path, std::string& data);

// Writes `data` to a new file beside `path`, makes it durable, and puts it
// in place of `path` in one step (kCreate or kWrite on failure; `path` is
// then untouched and the new file gone).
FileFailure ReplaceFileContents(const std::string& path, std::string_view data);

// Deletes `path` when it is an existing file; failures are ignored.
void RemoveFileIfExists(const std::string& path);

}  // namespace platform
