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

#ifndef IFSDRIFT_HAVE_LIBDEFLATE
// Eight bytes a step from eight tables (slicing by eight), for the page,
// which takes a screen's CRC at every frame of a run it keeps: four times the
// byte-at-a-time loop's speed. The tables are made at first use: as
// constants they would weigh 8 KiB in the page's download.
struct sliced_tables {
    std::array<std::array<std::uint32_t, 256>, 8> entries;
    sliced_tables() {
        entries[0] = table;
        for (std::size_t i = 0; i < 256; ++i) {
            for (std::size_t k = 1; k < 8; ++k) entries[k][i] = entries[k - 1][i] >> 8 ^ table[entries[k - 1][i] & 0xFF];
        }
    }
};

std::uint32_t sliced_crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    static const sliced_tables tables;
    const auto& t = tables.entries;
    std::uint32_t c = ~crc;
    for (; size >= 8; size -= 8, data += 8) {
        const std::uint32_t low = c ^ (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
                                       std::uint32_t{data[3]} << 24);
        c = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^ t[3][data[4]] ^
            t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; --size, ++data) c = table[(c ^ *data) & 0xFF] ^ (c >> 8);
    return ~c;
}
#endif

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
    return sliced_crc32_update(crc, data, size);
#endif
}

}  // namespace ifsdrift::formats
