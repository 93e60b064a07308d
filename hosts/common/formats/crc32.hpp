// CRC-32 with the zlib polynomial, as the trace and replay files give it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ifsdrift::formats {

// The CRC of data carried on from crc (0 to start): libdeflate's where the
// build has the library, eight bytes a step from tables where it has not
// (the page's).
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
// The same a byte at a time from one table: small, and fast enough for a
// test tool.
std::uint32_t portable_crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace ifsdrift::formats
