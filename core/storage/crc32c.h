#pragma once

// CRC-32C (Castagnoli), the checksum of every record of the work file and the tags file.

#include <cstdint>
#include <string_view>

namespace vendrel {

// CRC-32C (Castagnoli) of `bytes`, continuing from `crc` (0 to start), with the processor's own
// instruction where it has one; Crc32cPortable without it, so that tests check both.
std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc = 0);
std::uint32_t Crc32cPortable(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace vendrel
