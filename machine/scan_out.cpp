#include "machine/scan_out.hpp"

#include <bit>
#include <cstring>

namespace ifsdrift::pc {
namespace {

void store_word(std::uint8_t* at, std::uint64_t word, std::size_t bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &word, bytes);
    } else {
        for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

}  // namespace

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

rgb_palette palette_rgb(const vga_adapter& vga) {
    rgb_palette palette{};
    for (int i = 0; i < palette_registers; ++i) palette[static_cast<std::size_t>(i)] = vga.index_rgb(i);
    return palette;
}

void scan_out_indices(const vga_adapter& vga, std::span<std::uint8_t, screen_pixels> out) {
    expand_groups(screen_planes(vga), 0, screen_plane_bytes, out.data());
}

void planes_to_indices(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes,
                       std::span<std::uint8_t, screen_pixels> out) {
    expand_groups(screen_planes(planes), 0, screen_plane_bytes, out.data());
}

}  // namespace ifsdrift::pc
