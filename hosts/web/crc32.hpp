// CRC-32 with the zlib polynomial, for the trace's screen checksum where zlib
// is not at hand (the browser build links no library of its own).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ifsdrift::web {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

}  // namespace ifsdrift::web
