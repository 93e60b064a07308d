// Scan-out of the 640 x 480 planar screen, as the adapter's CRT controller
// would send it to the monitor: the four planes to one colour index a pixel
// (the DAC's colours are the adapter's: vga_adapter::index_rgb). Hosts read
// the screen only through these; the adapter holds the planes and registers
// and knows nothing of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/vga_adapter.hpp"

namespace ifsdrift::pc {

// The sixteen colours that the indices stand for, as 8-bit RGB.
using rgb_palette = std::array<std::array<std::uint8_t, 3>, palette_registers>;
rgb_palette palette_rgb(const vga_adapter& vga);

// For every byte value, its eight bits as eight bytes of 0 or 1, the leftmost
// pixel (bit 7) first in memory order.
inline constexpr std::array<std::uint64_t, 256> bit_spread = [] {
    std::array<std::uint64_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        for (int pixel = 0; pixel < 8; ++pixel) {
            if (b & (0x80 >> pixel)) table[b] |= std::uint64_t{1} << (8 * pixel);
        }
    }
    return table;
}();

// The colour indices of a group of eight pixels from its four plane bytes
// (plane p in byte p of planes): the leftmost pixel in the low byte.
constexpr std::uint64_t group_indices(std::uint32_t planes) {
    return bit_spread[planes & 0xFF] | bit_spread[(planes >> 8) & 0xFF] << 1 |
           bit_spread[(planes >> 16) & 0xFF] << 2 | bit_spread[planes >> 24] << 3;
}

// Where each plane's screen bytes start.
using plane_pointers = std::array<const std::uint8_t*, plane_count>;
plane_pointers screen_planes(const vga_adapter& vga);
// A copy of the screen's part of the four planes, plane 0 first.
plane_pointers screen_planes(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes);

// The four plane bytes of a group (0 ... screen_plane_bytes - 1, row by row
// from the top), plane p in byte p: what group_indices takes. Read at fixed
// offsets from the adapter, which a loop keeps in fewer registers than four
// plane pointers.
inline std::uint32_t group_planes(const vga_adapter& vga, std::size_t group) {
    return std::uint32_t{vga.plane(0)[group]} | std::uint32_t{vga.plane(1)[group]} << 8 |
           std::uint32_t{vga.plane(2)[group]} << 16 | std::uint32_t{vga.plane(3)[group]} << 24;
}
// The same from a copy of the screen's part of the planes, plane 0 first.
inline std::uint32_t group_planes(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes,
                                  std::size_t group) {
    return std::uint32_t{planes[group]} | std::uint32_t{planes[screen_plane_bytes + group]} << 8 |
           std::uint32_t{planes[2 * screen_plane_bytes + group]} << 16 |
           std::uint32_t{planes[3 * screen_plane_bytes + group]} << 24;
}

// Groups first ... first + count - 1 (eight pixels each, row by row from the
// top) to one colour index a pixel, at out.
void expand_groups(const plane_pointers& planes, std::size_t first, std::size_t count, std::uint8_t* out);

// The whole screen to one colour index (0 ... 15) a pixel, row by row.
void scan_out_indices(const vga_adapter& vga, std::span<std::uint8_t, screen_pixels> out);
void planes_to_indices(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes,
                       std::span<std::uint8_t, screen_pixels> out);

}  // namespace ifsdrift::pc
