#include "hosts/common/recording/crc32.hpp"

#include <array>

#if __has_include(<libdeflate.h>)
#include <libdeflate.h>
#define IFSDRIFT_HAVE_LIBDEFLATE 1
#endif

namespace ifsdrift::recording {
namespace {

// Slicing by four: four table look-ups a word instead of one a byte.
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_tables() {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (int t = 1; t < 4; ++t) tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    }
    return tables;
}

constexpr auto tables = make_tables();

}  // namespace

std::uint32_t portable_crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = ~crc;
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        c ^= std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 | std::uint32_t{data[i + 2]} << 16 |
             std::uint32_t{data[i + 3]} << 24;
        c = tables[3][c & 0xFF] ^ tables[2][(c >> 8) & 0xFF] ^ tables[1][(c >> 16) & 0xFF] ^ tables[0][c >> 24];
    }
    for (; i < size; ++i) c = tables[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#ifdef IFSDRIFT_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    return portable_crc32_update(crc, data, size);
#endif
}

}  // namespace ifsdrift::recording
