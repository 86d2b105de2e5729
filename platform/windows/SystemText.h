// The system's own text for a Windows error code, in UTF-8, for the Windows
// side of the platform alone ("error <n>" when the system has none).
#pragma once

#include <windows.h>

#include <string>

namespace platform {

std::string SystemText(DWORD error);

}  // namespace platform
