// The checksum that closes every frame of the register protocol: CRC-32 as
// zlib computes it (IEEE 802.3, reflected, polynomial 0xEDB88320). Its own
// file, so that a build without zlib can give it another implementation.
#pragma once

#include <cstdint>
#include <string_view>

namespace wire {

uint32_t Crc32(std::string_view bytes);

}  // namespace wire
