// Paths as the hub's text. Its settings (JSON), its arguments
// (platform/Arguments.h), its log and its answers are UTF-8; std::filesystem
// on Windows reads and writes narrow text byte for byte as UTF-16 units
// instead, which turns a folder named with Polish letters into another
// folder. These go through char8_t, which is UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varkel::hub {

std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8(const std::filesystem::path& path);

}  // namespace varkel::hub
