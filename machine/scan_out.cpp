#include "machine/scan_out.hpp"

#include <bit>
#include <cstring>
#include <type_traits>

namespace ifsdrift::pc {
namespace {

// For plane k and every byte value, its four pairs of pixels as four bytes,
// the leftmost pair first: bit k for the left pixel of the pair and bit k + 4
// for the right one. The four planes' words ORed together give, in byte j,
// the colour indices of pixels 2j and 2j + 1 as left | right << 4.
constexpr std::array<std::array<std::uint32_t, 256>, plane_count> make_pair_spread() {
    std::array<std::array<std::uint32_t, 256>, plane_count> table{};
    for (int plane = 0; plane < plane_count; ++plane) {
        for (int b = 0; b < 256; ++b) {
            std::uint32_t word = 0;
            for (int pair = 0; pair < 4; ++pair) {
                if (b & (0x80 >> (2 * pair))) word |= 1u << (8 * pair + plane);
                if (b & (0x40 >> (2 * pair))) word |= 1u << (8 * pair + plane + 4);
            }
            table[plane][b] = word;
        }
    }
    return table;
}
constexpr auto pair_spread = make_pair_spread();

// For planes 0, 1, 2 and every byte value: the byte's left nibble (pixels 0
// to 3) in bits 4k ... 4k + 3 of the low half-word, its right nibble (pixels
// 4 to 7) in the same bits of the high one. The three planes' words ORed
// together hold the two keys of the quad table.
constexpr std::array<std::array<std::uint32_t, 256>, 3> make_quad_key() {
    std::array<std::array<std::uint32_t, 256>, 3> table{};
    for (std::uint32_t plane = 0; plane < 3; ++plane) {
        for (std::uint32_t b = 0; b < 256; ++b) table[plane][b] = (b >> 4) << (4 * plane) | (b & 0x0F) << (4 * plane + 16);
    }
    return table;
}
constexpr auto quad_key = make_quad_key();

void store_word(std::uint8_t* at, std::uint64_t word, std::size_t bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &word, bytes);
    } else {
        for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

}  // namespace

std::array<std::uint8_t, 3> rgbrgb_to_rgb(std::uint8_t value) {
    auto level = [value](int strong_bit, int weak_bit) {
        const int six_bit = ((value >> strong_bit) & 1) * 42 + ((value >> weak_bit) & 1) * 21;
        return static_cast<std::uint8_t>((six_bit * 255 + 31) / 63);  // round(v x 255 / 63)
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

plane_pointers screen_planes(const vga_adapter& vga) {
    return {vga.plane(0).data(), vga.plane(1).data(), vga.plane(2).data(), vga.plane(3).data()};
}

plane_pointers screen_planes(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes) {
    const std::uint8_t* first = planes.data();
    return {first, first + screen_plane_bytes, first + 2 * screen_plane_bytes, first + 3 * screen_plane_bytes};
}

// Eight pixels a group through the spread table: four lookups and three ORs.
// GCC vectorises this loop into a slow emulated gather of the table words.
// The one path: an AVX2 path took 14 us a screen against this one's 45 us,
// but neither the GIF's time nor a paced host's CPU moved measurably with it
// (BENCHMARKS.md), and an SSE2 one was slower than this.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-tree-vectorize")]]
#endif
void expand_groups(const plane_pointers& planes, std::size_t first, std::size_t count, std::uint8_t* out) {
    for (std::size_t group = first; group < first + count; ++group, out += 8) {
        const std::uint64_t eight = bit_spread[planes[0][group]] | bit_spread[planes[1][group]] << 1 |
                                    bit_spread[planes[2][group]] << 2 | bit_spread[planes[3][group]] << 3;
        store_word(out, eight, 8);
    }
}

void scan_out_indices(const vga_adapter& vga, std::span<std::uint8_t, screen_pixels> out) {
    expand_groups(screen_planes(vga), 0, screen_plane_bytes, out.data());
}

void planes_to_indices(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes,
                       std::span<std::uint8_t, screen_pixels> out) {
    expand_groups(screen_planes(planes), 0, screen_plane_bytes, out.data());
}

void rgb_scan_out::derive_quad_rgb(const vga_adapter& vga) {
    std::array<std::array<std::uint8_t, 3>, 8> colour{};
    for (int i = 0; i < 8; ++i) colour[i] = vga.index_rgb(i);
    for (std::uint32_t key = 0; key < quad_rgb_.size(); ++key) {
        for (int pixel = 0; pixel < 4; ++pixel) {
            const int bit = 3 - pixel;  // bit 3 of a nibble is its leftmost pixel
            const int index = ((key >> bit) & 1) | ((key >> (bit + 4)) & 1) << 1 | ((key >> (bit + 8)) & 1) << 2;
            std::memcpy(quad_rgb_[key].data() + 3 * pixel, colour[index].data(), 3);
        }
    }
}

void rgb_scan_out::operator()(const vga_adapter& vga, std::span<std::uint8_t, screen_pixels * 3> out) {
    std::array<std::uint8_t, 8> low_palette{};
    for (int i = 0; i < 8; ++i) low_palette[i] = vga.palette_register(i);
    if (!built_ || low_palette != built_for_) {
        derive_quad_rgb(vga);
        built_for_ = low_palette;
        built_ = true;
    }
    // Two pixels at a time: the 8-bit RGB of every pair of colour indices, six
    // bytes in the low bytes of a word, written with one unaligned store.
    std::array<std::uint64_t, 256> pair_rgb{};
    for (int pair = 0; pair < 256; ++pair) {
        const auto left = vga.index_rgb(pair & 0x0F), right = vga.index_rgb(pair >> 4);
        std::uint64_t word = 0;
        for (int i = 0; i < 3; ++i) {
            word |= std::uint64_t{left[i]} << (8 * i);
            word |= std::uint64_t{right[i]} << (8 * (i + 3));
        }
        pair_rgb[pair] = word;
    }
    const plane_pointers planes = screen_planes(vga);
    // Where plane 3 is clear, as it always is for this program, eight pixels
    // are two lookups in the quad table and two 16-byte stores; elsewhere, four
    // pairs. Every store but the screen's last writes a few bytes beyond its
    // pixels, which the next store overwrites.
    auto eight_pixels = [&](std::size_t offset, std::uint8_t* rgb, auto exact) {
        if (planes[3][offset] == 0) {
            const std::uint32_t keys = quad_key[0][planes[0][offset]] | quad_key[1][planes[1][offset]] |
                                       quad_key[2][planes[2][offset]];
            std::memcpy(rgb, quad_rgb_[keys & 0xFFFF].data(), 16);
            std::memcpy(rgb + 12, quad_rgb_[keys >> 16].data(), exact ? 12 : 16);
        } else {
            const std::uint32_t pairs = pair_spread[0][planes[0][offset]] | pair_spread[1][planes[1][offset]] |
                                        pair_spread[2][planes[2][offset]] | pair_spread[3][planes[3][offset]];
            store_word(rgb, pair_rgb[pairs & 0xFF], 8);
            store_word(rgb + 6, pair_rgb[(pairs >> 8) & 0xFF], 8);
            store_word(rgb + 12, pair_rgb[(pairs >> 16) & 0xFF], 8);
            store_word(rgb + 18, pair_rgb[pairs >> 24], exact ? 6 : 8);
        }
    };
    constexpr std::size_t groups = screen_plane_bytes;
    for (std::size_t offset = 0; offset + 1 < groups; ++offset) {
        eight_pixels(offset, out.data() + 24 * offset, std::false_type{});
    }
    eight_pixels(groups - 1, out.data() + 24 * (groups - 1), std::true_type{});
}

}  // namespace ifsdrift::pc
