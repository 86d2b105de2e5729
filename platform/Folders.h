// Folders a long-running program needs of the system: a new private folder
// for one piece of work, made so that no other process can have made it or
// be handed it, and removed again; the folder the running program's own file
// lies in (and the file itself); and where a service keeps its state by default.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Makes a new folder in `parent`, named `prefix` and a unique ending, that
// only the caller's user may enter; never one that was there before.
// Throws std::runtime_error, naming `parent`, when it cannot.
std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent, std::string_view prefix);

// Removes `folder` with everything in it; false when some of it stays. A
// child process that has just ended may hold its working folder a moment
// longer (under Wine), so a failure is tried again for up to two seconds.
bool RemoveFolderTree(const std::filesystem::path& folder);

// The running program's file, with links resolved, and its folder. Throw
// std::runtime_error when the system will not tell.
std::filesystem::path ProgramFile();
std::filesystem::path ProgramFolder();

// Where a service called `name` keeps what must outlive it, unless told
// otherwise: /var/lib/<name> on Linux, %ProgramData%\varkel on Windows.
std::filesystem::path DefaultStateFolder(std::string_view name);

// Makes `folder` (and its parents) when missing, the folder itself for the
// caller's user alone; one that exists is left as it is, but refused when
// users other than the caller may write in it (on POSIX: group or others
// have write permission, or it belongs to another user than the caller or
// root), since they could then remove or replace what is kept there. Throws
// std::runtime_error, naming the folder and why, when it cannot or must not.
void MakeStateFolder(const std::filesystem::path& folder);

// From now on, files and folders the process makes (and its children
// make) are for its user alone, whatever mode their maker asks for: the
// umask 077 on POSIX. On Windows, where a new file takes the rights of its
// folder, nothing changes.
void KeepNewFilesPrivate();

// The file name of the program called `name` on this system ("varkel.exe"
// on Windows).
std::string ProgramFileName(std::string_view name);

}  // namespace platform
