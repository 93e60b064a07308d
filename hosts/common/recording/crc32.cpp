#include "hosts/common/recording/crc32.hpp"

#include <array>
#include <bit>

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

constexpr std::uint32_t polynomial = 0xEDB88320u;

// a times b modulo the CRC's polynomial, both with x^0 in the top bit.
constexpr std::uint32_t multiply_modulo(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ polynomial : b >> 1;
    }
    return product;
}

// Running the CRC's register over zero bytes multiplies it by x^(8 n). For
// each power of two n = 2^k, that multiplication is a linear map of the
// register's 32 bits, kept as four tables of its value on each byte.
// Maps up to 2^19 bytes, more than a screen; longer runs take the last one again.
constexpr int zero_powers = 20;
using zero_map = std::array<std::array<std::uint32_t, 256>, 4>;

std::array<zero_map, zero_powers> make_zero_maps() {
    std::array<zero_map, zero_powers> maps{};
    std::uint32_t factor = 1u << 23;  // x^8: one zero byte
    for (zero_map& map : maps) {
        for (int byte = 0; byte < 4; ++byte) {
            std::array<std::uint32_t, 8> bits{};
            for (int bit = 0; bit < 8; ++bit) bits[bit] = multiply_modulo(factor, 1u << (8 * byte + bit));
            // Each value's image: that of the value without its lowest bit, and that bit's.
            for (unsigned value = 1; value < 256; ++value) {
                map[byte][value] = map[byte][value & (value - 1)] ^ bits[std::countr_zero(value)];
            }
        }
        factor = multiply_modulo(factor, factor);
    }
    return maps;
}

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

std::uint32_t crc32_zeros(std::uint32_t crc, std::size_t count) {
    static const std::array<zero_map, zero_powers> maps = make_zero_maps();
    auto apply = [](const zero_map& map, std::uint32_t c) {
        return map[0][c & 0xFF] ^ map[1][(c >> 8) & 0xFF] ^ map[2][(c >> 16) & 0xFF] ^ map[3][c >> 24];
    };
    constexpr std::size_t largest = std::size_t{1} << (zero_powers - 1);
    std::uint32_t c = ~crc;
    for (; count >= 2 * largest; count -= largest) c = apply(maps[zero_powers - 1], c);
    for (int k = 0; count != 0; ++k, count >>= 1) {
        if (count & 1) c = apply(maps[k], c);
    }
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
