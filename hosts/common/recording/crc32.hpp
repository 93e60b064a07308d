// CRC-32 with the zlib polynomial, as the trace and replay files give it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ifsdrift::recording {

// The CRC of data carried on from crc (0 to start): libdeflate's, with
// carry-less multiplication, where the build has it.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
// The CRC of crc's data followed by count zero bytes, in a few table
// look-ups for any count.
std::uint32_t crc32_zeros(std::uint32_t crc, std::size_t count);
// The same by table look-ups alone, for a build with no library at hand
// (the browser's).
std::uint32_t portable_crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace ifsdrift::recording
