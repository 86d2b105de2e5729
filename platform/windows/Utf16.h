// UTF-8 and the UTF-16 of Windows' wide functions, for the Windows side of
// the platform alone: the same conversions as the code-page room's. A byte
// sequence that is not UTF-8, and a lone surrogate, become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::wstring_view utf16);

}  // namespace platform
