/*
 * Computes CRC-32 through libdeflate where its header is found at compile time, else a byte at a
 * time from a table worked out at compile time.
 */
#include "hosts/common/formats/crc32.hpp"

#include <array>

#if __has_include(<libdeflate.h>)
#include <libdeflate.h>
#define IFSDRIFT_HAVE_LIBDEFLATE 1
#endif

namespace ifsdrift::formats {
namespace {

constexpr std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        made[i] = c;
    }
    return made;
}();

}  // namespace

// The running value is inverted on entry and exit, so a returned CRC can be passed in again with
// the next bytes.
std::uint32_t portable_crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = ~crc;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#ifdef IFSDRIFT_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    return portable_crc32_update(crc, data, size);
#endif
}

}  // namespace ifsdrift::formats
