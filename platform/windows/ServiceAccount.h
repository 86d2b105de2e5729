// What a Windows service is registered with, worked out without the Service
// Control Manager, for the Windows side of the platform alone: the command
// line the SCM starts it with, the security identifier of its virtual
// account ("NT SERVICE\<name>"), and the access list of its state folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program and its arguments as one line, quoted by the C runtime's
// rules (a path with spaces in quotes), as the SCM's binary path.
std::wstring ServiceCommandLine(const std::filesystem::path& program,
                                const std::vector<std::filesystem::path>& arguments);

// The SID of "NT SERVICE\<name>" as text ("S-1-5-80-..."): Windows makes it
// from the SHA-1 of the upper-case name in UTF-16, so it is known before the
// service exists. Throws std::runtime_error when the system's hash fails.
std::wstring ServiceSid(std::wstring_view name);

// The state folder's access list as SDDL, inherited by all in it and not
// from above: the system, administrators and `installer_sid` in full, the
// service to read, write and delete.
std::wstring StateFolderSddl(std::wstring_view service_sid, std::wstring_view installer_sid);

}  // namespace platform
